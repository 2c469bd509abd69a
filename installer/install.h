// The installer's run: its one state record, the entry, the opening questions and the steps.
#pragma once

#include "installer/files.h"

#include <cstdint>
#include <string>

enum install_mode_t : std::int16_t {
    INSTALL_FULL = 0,
    INSTALL_DICTIONARY = 1,
    INSTALL_PRINTER = 2,
    INSTALL_MONITOR = 3,
};

struct install_state_t {
    std::int16_t install_mode = INSTALL_FULL;
    bool has_hard_disk = false;
    bool on_floppies = false;
    bool has_colour = false;
    char monitor_code = 0;
    std::int16_t drive_count = 0;
    char target_drive = 0;
};

// The run's carry buffers (File Cabinet files and the printer definition).
struct carry_state {
    carry_buffer message;
    carry_buffer report1;
    carry_buffer report2;
    long message_count = -1;
    long report1_count = -1;
    long report2_count = -1;
};

extern install_state_t install_state;
extern carry_state carried;
// Every piece of the installer's state back to the start of a run.
void install_reset();

constexpr std::uint32_t REQUIRED_BYTES = 1200000;
constexpr int HANDLE_TARGET = 14;

// Steps and operations: 0 to go on, else the exit code the run ends with.
constexpr int RUN_ON = 0;
constexpr int RUN_FAILED = 1;

// The command tail, split at blanks and tabs; returns the exit code, whichever way the run ends:
// at its end, at a step that fails or a prompt where the input ended (each says why on the
// console), or where its output could not be written (install_output_lost).
int install_main(const std::string& command_tail);
// How a run whose output cannot be written ends (`error` the errno of the write that failed):
// no file left half-written (partial_files.h), the terminal given back, a line on standard error;
// returns the exit code 1.
int install_output_lost(int error);

int ask_drive_letter();
char pick_monitor_code(bool has_colour);

int install_program_files();
void copy_startup_diskette(char drive);
void copy_system_diskette(char drive);
void write_config_file(char drive, char code, bool floppy);
void load_cabinet_files();
int make_cabinet_diskette();

int printer_step();
void list_printers(const std::string& pattern);
int dictionary_step();
int monitor_step();

int has_free_space(char drive, std::uint32_t required);
int report_no_space(std::uint32_t required);
int count_free_handles();
int config_sys_step();
