// pdefedit's command line: GNU-style options, the commands that need no terminal (help,
// version, the text form's dump and load, the check of definitions, the test page) and the file
// to edit.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum class editor_command { edit, help, version, usage, dump, load, check, sample };

struct editor_args {
    editor_command command = editor_command::edit;
    std::string program = "pdefedit";   // argv[0] without its directories
    std::vector<std::string> operands;  // the files the command works on
    bool force = false;                 // --sample: the page of a damaged definition too
    std::string error;                  // what is wrong, for editor_command::usage
};

editor_args editor_parse_args(int argc, const char* const* argv);

// Runs any command but edit, writing on `out` and `err`; returns the exit status: 0, 1 when a
// file could not be read, loaded cleanly or written, 2 for a command line it cannot run.
int editor_run_command(const editor_args& args, std::FILE* out, std::FILE* err);
