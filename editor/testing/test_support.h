// Helpers shared by the editor's tests: a report that records, file services that fail on
// purpose, pdefedit's command line run in the test, and definitions to give it. Directories and
// whole files come from testing/files.h, the bytes of a definition from testing/definitions.h.
#pragma once

#include <string>
#include <vector>

#include "editor/files.h"
#include "testing/definitions.h"
#include "testing/files.h"

// While it lives, the process runs as the user nobody if it runs as root (who may write any
// file); an ordinary user stays as it is.
class unprivileged {
public:
    unprivileged();
    ~unprivileged();
    unprivileged(const unprivileged&) = delete;
    unprivileged& operator=(const unprivileged&) = delete;

private:
    bool dropped_ = false;
};

// Every text the message report was given since the last clear.
std::vector<std::string>& reported();
void record_report(const char* text);

// The real files, except that after `good_bytes` bytes writes store nothing more: the write that
// reaches the limit stores fewer bytes than asked, later ones fail (error) or store 0 bytes
// (short_write, as on a full disk).
class failing_files : public posix_files {
public:
    enum class failure { error, short_write };
    failing_files(long good_bytes, failure how) : left_(good_bytes), how_(how) {}
    long write(int handle, const void* buf, std::size_t n) override;

private:
    long left_;
    failure how_;
};

// What pdefedit's command line (all but the editing) wrote and returned.
struct run_result {
    int status;
    std::string out;
    std::string err;
};
// Runs the command line `args` (without the program's name) in this process.
run_result pdefedit(std::vector<std::string> args);

// The files in `dir` whose names end in `suffix`, sorted, with the directory before them.
std::vector<std::string> files_in(const std::string& dir, const std::string& suffix);

// What the editor writes after opening `path` and saving it unchanged (a copy of it in `dir`).
e2e::bytes saved_by_editor(const std::string& path, const e2e::temp_dir& dir);

// The old demo placeholder: a text file, which the editor reports as damaged.
e2e::bytes placeholder();
