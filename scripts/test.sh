#!/usr/bin/env bash
# Checks the layout of the sources (scripts/format.sh --check), builds everything twice (plain,
# then under ASan+UBSan), warnings as errors, and runs the whole test suite in both, then runs the
# fuzz targets briefly. At the end no process of those builds may be left running: whatever this
# run started and left is listed, killed, and fails the run.
#
# It prints one line per stage, with its time and whether it passed, and keeps everything the
# stages print in a log: build/test.log (ORVAN_TEST_LOG names another file). A failing test's
# output is shown in full, a failing build's last lines; the exit status is then 1. A build that
# fails to configure or compile skips its tests; the other stages still run. ORVAN_JOBS sets the
# number of parallel jobs (default: all cores).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${ORVAN_JOBS:-$(nproc)}"
export ORVAN_JOBS="$jobs"
export LC_ALL=C.UTF-8
log="${ORVAN_TEST_LOG:-$root/build/test.log}"
mkdir -p "$(dirname "$log")"
: >"$log"
echo "test.sh: the full log is in ${log#"$root"/}"

failed=0
failed_stages=()
tests_passed=0
tests_failed=0
tests_skipped=0
stage_output="$(mktemp)"
trap 'rm -f "$stage_output"' EXIT

now() { date +%s%N; }

# When this run started, in clock ticks since boot as /proc/PID/stat counts them (its 22nd field,
# the 20th after the name, which may hold spaces).
stat_fields() {
    local stat
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
    echo "${stat##*) }"
}
read -r -a run_stat <<<"$(stat_fields $$)"
run_started="${run_stat[19]}"

# "PID ARGS" of each process of this worktree's builds that this run started and that still
# runs (a zombie has ended). Programs started before the run, a user's pdefedit, do not count.
build_processes() {
    local dir pid fields
    # One find for all: reading each /proc/PID/exe apart takes seconds on a busy machine.
    find /proc -mindepth 2 -maxdepth 2 -name exe \( -lname "$root/build/*" -o -lname "$root/build-asan/*" \
        -o -lname "$root/build-fuzz/*" \) -printf '%h\n' 2>/dev/null |
        while IFS= read -r dir; do
            pid="${dir#/proc/}"
            read -r -a fields <<<"$(stat_fields "$pid")"
            if [ "${#fields[@]}" -lt 20 ] || [ "${fields[0]}" = Z ] || [ "${fields[19]}" -lt "$run_started" ]; then
                continue
            fi
            echo "$pid $(tr '\0' ' ' <"$dir/cmdline" 2>/dev/null | sed 's/ *$//')"
        done
}

# report <stage> <status> <start time> [<note>]: the stage's line.
report() {
    local seconds
    seconds="$(awk -v a="$3" -v b="$(now)" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')"
    printf '%-22s %-4s %7s s  %s\n' "$1" "$([ "$2" -eq 0 ] && echo pass || echo FAIL)" "$seconds" "${4:-}" |
        sed 's/ *$//'
    if [ "$2" -ne 0 ]; then
        failed=1
        failed_stages+=("$1")
    fi
}

# The last lines of a failing stage, indented under its line.
show_tail() {
    echo "  --- last lines (all of them in the log) ---"
    tail -n 60 "$1" | sed 's/^/  /'
}

# stage <name> <command>...: runs the command with its output in the log; returns its status.
stage() {
    local name="$1" start status
    shift
    echo "==== $name: $*" >>"$log"
    start="$(now)"
    "$@" >"$stage_output" 2>&1
    status=$?
    cat "$stage_output" >>"$log"
    report "$name" "$status" "$start"
    if [ "$status" -ne 0 ]; then
        show_tail "$stage_output"
    fi
    return "$status"
}

# test_stage <name> <ctest arguments>...: ctest, its counts on the stage's line, and the whole
# output of each test that failed.
test_stage() {
    local name="$1" start status counts total bad skipped
    shift
    echo "==== $name: ctest $*" >>"$log"
    start="$(now)"
    ctest "$@" --output-on-failure --no-tests=error >"$stage_output" 2>&1
    status=$?
    cat "$stage_output" >>"$log"
    total="$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$stage_output" | tail -1)"
    bad="$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of.*/\1/p' "$stage_output" | tail -1)"
    skipped="$(grep -c '(Skipped)$' "$stage_output")"
    counts=""
    if [ -n "$total" ] && [ -n "$bad" ]; then
        tests_passed=$((tests_passed + total - bad - skipped))
        tests_failed=$((tests_failed + bad))
        tests_skipped=$((tests_skipped + skipped))
        counts="$((total - bad - skipped)) passed, $bad failed, $skipped skipped"
    elif [ "$status" -ne 0 ]; then
        tests_failed=$((tests_failed + 1)) # ctest itself failed before counting
    fi
    report "$name" "$status" "$start" "$counts"
    if [ "$status" -ne 0 ]; then
        if [ -n "$bad" ]; then
            # With --output-on-failure ctest writes a failed test's output right after its line.
            awk '
                / Test +#[0-9]+: / {
                    showing = $0 ~ /\*\*\*/ && $0 !~ /\*\*\*Skipped/
                    gsub(/\.\.\.\.+/, " ... ")
                }
                /^ +Start +[0-9]+: / || /tests passed, .* failed out of/ { showing = 0 }
                /^The following tests FAILED:/ { listing = 1 }
                /^Errors while running CTest/ { listing = 0 }
                showing || listing { print "  " $0 }
            ' "$stage_output"
        else
            show_tail "$stage_output"
        fi
    fi
}

# build_and_test <name> <build dir> <configure arguments>...
build_and_test() {
    local name="$1" dir="$2"
    shift 2
    stage "$name configure" cmake -S "$root" -B "$dir" -DORVAN_TESTS=ON -DORVAN_WERROR=ON "$@" &&
        stage "$name build" cmake --build "$dir" -j "$jobs" &&
        test_stage "$name test" --test-dir "$dir" -j "$jobs"
}

# The fuzz targets through scripts/fuzz.sh, one line for its build and one for each target, as
# it reports them.
fuzz_stages() {
    local start line name buffer="" built=0 status=0
    start="$(now)"
    echo "==== fuzz: scripts/fuzz.sh 20" >>"$log"
    while IFS= read -r line; do
        echo "$line" >>"$log"
        case "$line" in
        "fuzz: built"*)
            report "fuzz build" 0 "$start"
            built=1
            ;;
        "fuzz: "*" failed; see "*)
            name="${line#fuzz: }"
            report "fuzz ${name%% failed*}" 1 "$start"
            printf '%s' "$buffer" | sed 's/^/  /'
            cat "${line##* see }" >>"$log" 2>/dev/null
            ;;
        "__fuzz_status "*)
            status="${line#__fuzz_status }"
            continue
            ;;
        *)
            if [[ "$line" =~ ^([a-z0-9_]+_fuzz):\  ]]; then
                report "fuzz ${BASH_REMATCH[1]}" 0 "$start"
            else
                buffer+="$line"$'\n'
                continue
            fi
            ;;
        esac
        buffer=""
        start="$(now)"
    done < <("$root/scripts/fuzz.sh" 20 2>&1; echo "__fuzz_status $?")
    if [ "$built" -eq 0 ]; then
        report "fuzz build" 1 "$start"
        printf '%s' "$buffer" | tail -n 60 | sed 's/^/  /'
    elif [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
        report "fuzz" 1 "$start"
        printf '%s' "$buffer" | tail -n 60 | sed 's/^/  /'
    fi
}

if ! stage "deps" "$root/scripts/deps.sh" test; then
    echo "tests: 0 passed, 1 failed"
    exit 1
fi
# The files that clang-format would lay out otherwise; the other stages run all the same.
stage "format" "$root/scripts/format.sh" --check
build_and_test plain "$root/build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build_and_test asan "$root/build-asan" -DORVAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
if [ -x "$root/scripts/fuzz.sh" ]; then
    fuzz_stages
fi

# What the tests and the fuzz targets left running: a program that ends as its test ends gets
# two seconds; then what is left is listed and killed (asked to end first, as a user's program
# would be), and the stage fails.
leftovers_stage() {
    local name="leftover processes" start left tries=0
    echo "==== $name" >>"$log"
    start="$(now)"
    left="$(build_processes)"
    while [ -n "$left" ] && [ "$tries" -lt 20 ]; do
        sleep 0.1
        tries=$((tries + 1))
        left="$(build_processes)"
    done
    if [ -z "$left" ]; then
        report "$name" 0 "$start"
        return
    fi
    echo "$left" >>"$log"
    report "$name" 1 "$start" "$(wc -l <<<"$left") killed"
    sed 's/^/  /' <<<"$left"
    mapfile -t pids < <(cut -d' ' -f1 <<<"$left")
    kill -TERM "${pids[@]}" 2>/dev/null
    sleep 1
    kill -KILL "${pids[@]}" 2>/dev/null
}
leftovers_stage

if [ "$failed" -eq 0 ]; then
    echo "stages: all passed"
else
    echo "stages: ${#failed_stages[@]} failed: $(IFS=,; echo "${failed_stages[*]}" | sed 's/,/, /g')"
fi
echo "tests: $tests_passed passed, $tests_failed failed, $tests_skipped skipped"
exit "$failed"
