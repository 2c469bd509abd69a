// The power-cut replay: a program's writes to its images traced with strace and parsed, then
// replayed write by write onto a copy of each image, checked after each with fsck.fat and mtools.
#include "testing/replay.h"

#include "testing/command.h"
#include "testing/files.h"
#include "testing/images.h"

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <sstream>

namespace e2e {

namespace {

int hex(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10; }

// Text as strace -xx writes it, every byte as \xNN, back into bytes.
std::string unescaped(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A line of `strace -y -xx` for one of the calls traced; false for any other line.
bool parse_call(const std::string& line, traced_call& out, std::string& why)
{
    // "PID name(" and the rest; lines are long (a write of 32 KiB), so no regular expression.
    std::size_t at = line.find_first_not_of("0123456789");
    at = at == std::string::npos ? 0 : line.find_first_not_of(' ', at);
    const std::size_t paren = line.find('(', at);
    if (at == std::string::npos || paren == std::string::npos)
        return false;
    const std::string name = line.substr(at, paren - at);
    if (name != "pwrite64" && name != "write" && name != "pwritev" && name != "fsync" && name != "fdatasync" &&
        name != "linkat")
        return false;
    out = traced_call();
    out.call = name;
    const std::string rest = line.substr(paren + 1);
    if (line.find("resumed>") != std::string::npos || line.find("<unfinished") != std::string::npos) {
        why = "a call was split in the trace: " + line;
        return true;
    }
    if (out.call == "linkat") {
        out.file = unescaped(rest);
        return true;
    }
    // The descriptor and its path: 3</tmp/x/hd.img>
    // Its path is escaped too, so the first ">" ends it; "(deleted)" may follow for a nameless file.
    const std::size_t open = rest.find('<');
    const std::size_t close = open == std::string::npos ? std::string::npos : rest.find('>', open);
    if (close == std::string::npos) {
        why = "no path for a descriptor: " + line;
        return true;
    }
    out.file = unescaped(rest.substr(open + 1, close - open - 1));
    if (out.call == "fsync" || out.call == "fdatasync")
        return true;
    if (out.call == "pwritev")
        return true;  // told apart by its file below
    const std::size_t quote = rest.find('"', close);
    const std::size_t end = rest.find('"', quote + 1);
    if (quote == std::string::npos || end == std::string::npos) {
        why = "no bytes for a write: " + line;
        return true;
    }
    out.bytes = unescaped(rest.substr(quote + 1, end - quote - 1));
    // ", count, offset) = done" for pwrite64, ", count) = done" for write.
    std::stringstream tail(rest.substr(end + 1));
    char comma;
    unsigned long long count = 0;
    unsigned long long offset = 0;
    tail >> comma >> count;
    if (out.call == "pwrite64") {
        tail >> comma >> offset;
        out.offset = offset;
    }
    const std::size_t eq = rest.rfind(") = ");
    const long long done = eq == std::string::npos ? -1 : std::stoll(rest.substr(eq + 4));
    out.bytes.resize(done < 0 ? 0 : std::min<std::size_t>(out.bytes.size(), static_cast<std::size_t>(done)));
    return true;
}

// The values a path may hold in a tree: a file's bytes, "(directory)", or "(none)".
std::string value_in(const file_tree& tree, const std::string& path)
{
    const auto it = tree.find(path);
    if (it == tree.end())
        return "(none)";
    return it->second ? *it->second : "(directory)";
}

std::string short_text(const std::string& value)
{
    return value.size() > 40 ? value.substr(0, 40) + "... (" + std::to_string(value.size()) + " bytes)" : value;
}

}  // namespace

std::string tracing_missing()
{
    const command_result r = run_command({"strace", "-qq", "-e", "trace=none", "/bin/true"});
    if (r.status == 127 || r.status == -1)
        return "strace is not installed";
    if (r.status != 0)
        return "strace cannot trace here: " + r.err;
    return std::string();
}

std::string trace_writes(const std::vector<std::string>& argv, std::vector<traced_call>& out)
{
    out.clear();
    temp_dir tmp("orvan-trace");
    const std::string log = tmp.file("trace.log");
    // A program built with the leak checker cannot check for leaks under ptrace.
    std::vector<std::string> command = {"env",
                                        "ASAN_OPTIONS=detect_leaks=0",
                                        "strace",
                                        "-f",
                                        "-qq",
                                        "-y",
                                        "-xx",
                                        "-s",
                                        "70000",
                                        "-e",
                                        "trace=pwrite64,write,pwritev,fsync,fdatasync,linkat",
                                        "-e",
                                        "signal=none",
                                        "-o",
                                        log};
    command.insert(command.end(), argv.begin(), argv.end());
    const command_result r = run_command(command);
    if (r.status != 0)
        return "the traced program ended with " + std::to_string(r.status) + ": " + r.out + r.err;
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) {
        traced_call c;
        std::string why;
        if (!parse_call(line, c, why))
            continue;
        if (!why.empty())
            return why;
        // Writes to the terminal, pipes and the program's own output are none of the images'.
        if (c.call != "linkat" && c.file.find(".img") == std::string::npos && c.file.find("/#") == std::string::npos)
            continue;
        if (c.call == "write" || c.call == "pwritev")
            return "a write the replay cannot place (" + c.call + ") to " + c.file;
        out.push_back(std::move(c));
    }
    return std::string();
}

std::string cut_problems(const std::string& image)
{
    static const std::regex allowed(
        R"(^(fsck\.fat \d.*|FATs differ.*|  Using first FAT\.|Reclaimed \d+ unused clusters? \(\d+ bytes\)\.|)"
        R"(Free cluster summary .*|  Auto-correcting\.|Leaving filesystem unchanged\.|.*: \d+ files, \d+/\d+ clusters|)$)");
    const command_result r = run_command({"/usr/sbin/fsck.fat", "-n", image});
    std::string problems;
    std::istringstream lines(r.out + r.err);
    for (std::string line; std::getline(lines, line);)
        if (!std::regex_match(line, allowed))
            problems += "fsck.fat: " + line + "\n";
    return problems;
}

std::string replay_problems(const std::vector<traced_call>& calls, const std::map<std::string, replayed_image>& images)
{
    temp_dir work("orvan-replay");
    std::map<std::string, std::string> copies;
    for (const auto& [path, image] : images) {
        const std::string copy = work.file(std::to_string(copies.size()) + ".img");
        if (!write_file(copy, image.before))
            return "cannot copy " + path;
        copies[path] = copy;
    }
    std::string problems;
    std::size_t step = 0;
    for (const traced_call& c : calls) {
        if (c.call != "pwrite64")
            continue;
        ++step;
        for (const auto& [path, image] : images) {
            if (c.file != path)
                continue;
            const std::string& copy = copies[path];
            const int fd = ::open(copy.c_str(), O_WRONLY | O_CLOEXEC);
            const bool written =
                fd >= 0 && ::pwrite(fd, c.bytes.data(), c.bytes.size(), static_cast<off_t>(c.offset)) ==
                               static_cast<ssize_t>(c.bytes.size());
            if (fd >= 0)
                ::close(fd);
            if (!written)
                return "cannot replay a write on " + copy;
            const std::string where = "after write " + std::to_string(step) + " (" + std::to_string(c.bytes.size()) +
                                      " bytes at " + std::to_string(c.offset) + " of " + path + "): ";
            const std::string fsck = cut_problems(copy);
            if (!fsck.empty())
                problems += where + fsck;
            const file_tree now = upper_names(read_image(copy));
            std::set<std::string> paths;
            for (const file_tree* t : {&image.old_tree, &image.new_tree, &now})
                for (const auto& [p, content] : *t)
                    paths.insert(p);
            for (const std::string& p : paths) {
                const std::string v = value_in(now, p);
                if (v != value_in(image.old_tree, p) && v != value_in(image.new_tree, p))
                    problems += where + p + " holds neither its old nor its new bytes: " + short_text(v) + "\n";
            }
        }
        if (problems.size() > 4000)
            break;  // the first cuts that go wrong tell enough
    }
    return problems;
}

}  // namespace e2e
