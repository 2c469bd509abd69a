// The editor's test helpers at work: running as nobody for a while, reports recorded, file services
// that stop writing after a number of bytes, and pdefedit's command line run in the test.
#include "editor/testing/test_support.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "editor/command_line.h"
#include "editor/editor.h"
#include "editor/prt.h"

namespace {

constexpr uid_t NOBODY = 65534;

// Reads from the start, since the writes left the position at the end. It also closes f, so the
// caller must not use the stream again.
std::string contents(std::FILE* f)
{
    std::rewind(f);
    std::string s;
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        s.append(buf, got);
    }
    std::fclose(f);
    return s;
}

}  // namespace

unprivileged::unprivileged()
{
    if (::geteuid() != 0) {
        return;
    }
    // The group goes first: once the user is nobody, the process may no longer change its group.
    // The destructor takes the opposite order for the same reason.
    if (::setegid(NOBODY) != 0 || ::seteuid(NOBODY) != 0) {
        throw std::runtime_error("cannot run as nobody");
    }
    dropped_ = true;
}

unprivileged::~unprivileged()
{
    if (dropped_ && (::seteuid(0) != 0 || ::setegid(0) != 0)) {
        std::abort();  // the other tests must not run as nobody
    }
}

std::vector<std::string>& reported()
{
    static std::vector<std::string> texts;
    return texts;
}

void record_report(const char* text) { reported().emplace_back(text); }

long failing_files::write(int handle, const void* buf, std::size_t n)
{
    // With left_ at 10, a write of 16 stores 10 and returns 10; the next one lands here. A write
    // of 0 bytes still goes through to the real file.
    if (left_ <= 0 && n > 0) {
        return how_ == failure::error ? -1 : 0;
    }
    const std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(left_));
    const long put = posix_files::write(handle, buf, take);
    if (put > 0) {
        left_ -= put;
    }
    return put;
}

run_result pdefedit(std::vector<std::string> args)
{
    // args must not change after this insert, because argv holds pointers into its strings.
    args.insert(args.begin(), "pdefedit");
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = editor_run_command(editor_parse_args(static_cast<int>(argv.size()), argv.data()), out, err);
    // Braces evaluate from left to right, so out is read and closed before err.
    return {status, contents(out), contents(err)};
}

std::vector<std::string> files_in(const std::string& dir, const std::string& suffix)
{
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            // The strict comparison leaves out a file whose whole name is the suffix, such as
            // ".prt".
            if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) {
                out.push_back(dir + "/" + n);
            }
        }
        ::closedir(d);
    }
    // readdir gives names in no fixed order; sorting lets a test compare the list directly.
    std::sort(out.begin(), out.end());
    return out;
}

e2e::bytes saved_by_editor(const std::string& path, const e2e::temp_dir& dir)
{
    // The editor works on a copy, so the file at path keeps its bytes.
    const std::string copy = dir.file("copy.prt");
    e2e::write_bytes(copy, e2e::read_bytes(path));
    editor_reset();
    char daisy[2] = "_";
    char name[21];
    field_blank(name, sizeof name);
    EXPECT_EQ(prt_open(copy.c_str(), daisy, name), 0);
    // The block stays alive until after prt_close, since the editor is handed a pointer to it.
    std::vector<char> block(static_cast<std::size_t>(pages_build()));
    values_attach(block.data());
    prt_load_fields(daisy, name);
    EXPECT_EQ(prt_write(copy.c_str()), 0);
    prt_close();
    return e2e::read_bytes(copy);
}

e2e::bytes placeholder()
{
    return e2e::to_bytes("ORVANTINE demo file plain.prt (made up)\r\n" + std::string(200, 'x') + "\r\n");
}
