// install_main: the command word, the opening questions, the table of the steps each mode and
// medium runs, and the exit status the run ends with, also when its output was lost.
#include "installer/install.h"

#include "installer/dialogue.h"
#include "installer/dos.h"
#include "installer/partial_files.h"
#include "installer/wildcard.h"

#include <cstdio>
#include <cstring>

#include "term/giveback.h"

install_state_t install_state;
carry_state carried;

void install_reset()
{
    install_state = install_state_t{};
    carried = carry_state{};
    file_ops_reset();
}

namespace {

// Drive numbers of the current-drive and select-disk services, 0 being A. Selecting a drive no
// machine has changes nothing and still reports how many drive letters there are.
constexpr int DRIVE_A = 0;
constexpr int NO_SUCH_DRIVE = 100;

constexpr int VIDEO_MODE_MONO = 7;  // the monochrome text mode

// The full installation has no entry: an empty tail selects it, so the word install by itself is
// refused like an unknown one.
struct mode_word {
    const char* word;  // upper case
    install_mode_t mode;
    screen_id welcome;
};

// Compared in this order; the whole word must match, in any letter case.
const mode_word mode_words[] = {
    {"DICTIONARY", INSTALL_DICTIONARY, SCREEN_WELCOME_DICTIONARY},
    {"PRINTER", INSTALL_PRINTER, SCREEN_WELCOME_PRINTER},
    {"MONITOR", INSTALL_MONITOR, SCREEN_WELCOME_MONITOR},
};

// Fits write_config_file to the table's signature. The false means no floppy and puts a 2 after
// the monitor code, as in C2.
int write_config_step()
{
    write_config_file(install_state.target_drive, install_state.monitor_code, false);
    return RUN_ON;
}

// Goes on even when a file could not be read: a negative count makes make_cabinet_diskette skip
// that file.
int load_cabinet_step()
{
    load_cabinet_files();
    return RUN_ON;
}

// Which steps run, in this order, for each mode and medium.
enum column {
    // The pairs follow the values of install_mode_t because run computes the index from them. A
    // new mode needs its pair at the place its value gives.
    FULL_HD,
    FULL_FLOPPY,
    DICT_HD,
    DICT_FLOPPY,
    PRINTER_HD,
    PRINTER_FLOPPY,
    MONITOR_HD,
    MONITOR_FLOPPY,
    COLUMNS
};

// Row order matters: on floppies load_cabinet_step must read drive A before make_cabinet_diskette
// has another diskette put there.
struct step_row {
    int (*run)();
    bool in[COLUMNS];
};

// clang-format off
const step_row step_table[] = {
    //                        full    dict    printer monitor
    //                        HD  FL  HD  FL  HD  FL  HD  FL
    {install_program_files, {1, 0, 0, 0, 0, 0, 0, 0}},
    {write_config_step,     {1, 0, 0, 0, 0, 0, 1, 0}},
    {dictionary_step,       {1, 0, 1, 0, 0, 0, 0, 0}},
    {monitor_step,          {0, 0, 0, 0, 0, 0, 0, 1}},
    {load_cabinet_step,     {0, 1, 0, 0, 0, 0, 0, 0}},
    {printer_step,          {1, 1, 0, 0, 1, 1, 0, 0}},
    {make_cabinet_diskette, {0, 1, 0, 0, 0, 0, 0, 0}},
    {config_sys_step,       {1, 1, 0, 0, 0, 0, 0, 0}},
};
// clang-format on

std::string first_word(const std::string& tail)
{
    // A tail of blanks alone gives an empty word, which run takes as the full installation.
    std::size_t start = tail.find_first_not_of(" \t");
    if (start == std::string::npos)
        return std::string();
    std::size_t end = tail.find_first_of(" \t", start);
    return tail.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

int yes_no(const std::string& question, int& answer)
{
    answer = ask_yes_no(question);
    return answer == INPUT_ENDED ? report_input_ended() : RUN_ON;
}

int opening()
{
    install_state_t& s = install_state;
    if (dos().current_drive() != DRIVE_A && ask_for_diskette("Please insert ORVANTINE Startup Diskette in drive A",
                                                             "a:\\orvan.dir\\orvan.exe", true) == INPUT_ENDED)
        return report_input_ended();
    dos().change_directory("a:\\");

    int answer;
    // The other modes leave monitor_code at 0, as their columns have no step that writes it to the
    // hard disk.
    if (s.install_mode == INSTALL_FULL || s.install_mode == INSTALL_MONITOR) {
        if (yes_no("Do you have a color monitor?", answer))
            return RUN_FAILED;
        s.has_colour = answer == 'Y';
        s.monitor_code = pick_monitor_code(s.has_colour);
    }
    if (yes_no("Do you have a hard drive?", answer))
        return RUN_FAILED;
    if (answer == 'Y') {
        s.has_hard_disk = true;
        if (s.install_mode == INSTALL_FULL)
            show_screen(SCREEN_HARD_DISK);
    } else {
        if (yes_no("Do you have a single drive system? ", answer))
            return RUN_FAILED;
        s.on_floppies = true;
        s.target_drive = 'A';
    }
    if (s.install_mode == INSTALL_FULL && s.on_floppies) {
        show_screen(SCREEN_DISKCOPY);
        if (yes_no("\n\nHave you created a new set of diskettes? ", answer))
            return RUN_FAILED;
        if (answer == 'N') {
            if (pause_message("Please create a new set of diskettes then reinstall ORVANTINE") == INPUT_ENDED)
                return report_input_ended();
            return RUN_FAILED;
        }
        show_screen(SCREEN_FLOPPY);
    }
    if (s.install_mode == INSTALL_FULL) {
        if (yes_no("Do you have the required diskettes?", answer))
            return RUN_FAILED;
        if (answer == 'N') {
            show_screen(SCREEN_RESTART);
            return RUN_FAILED;
        }
    }
    // Floppy runs already have target_drive set to A; here the hard-disk runs get theirs, before a
    // step uses it.
    if (s.has_hard_disk && ask_drive_letter() == INPUT_ENDED)
        return report_input_ended();
    return RUN_ON;
}

int run(const std::string& command_tail)
{
    std::string word = first_word(command_tail);
    screen_id welcome = SCREEN_WELCOME_INSTALL;
    install_state.install_mode = INSTALL_FULL;
    if (!word.empty()) {
        const mode_word* found = nullptr;
        for (const mode_word& m : mode_words)
            if (dos_upper(word) == m.word)
                found = &m;
        if (!found) {
            con_write("\n***** INSTALL INPUT ERROR *****\n");
            con_write("\nType install, install monitor, install printer or install dictionary\n");
            return RUN_FAILED;
        }
        install_state.install_mode = found->mode;
        welcome = found->welcome;
    }
    show_screen(welcome);

    if (int rc = opening())
        return rc;

    int col = install_state.install_mode * 2 + (install_state.on_floppies ? 1 : 0);
    for (const step_row& row : step_table)
        if (row.in[col])
            if (int rc = row.run())
                return rc;
    show_screen(SCREEN_COMPLETE);
    // A file that could not be written whole was reported on its way: the run did not succeed.
    return file_ops().failure_told ? RUN_FAILED : RUN_ON;
}

}  // namespace

int install_main(const std::string& command_tail)
{
    const int rc = run(command_tail);
    console().flush();
    // Output that could not be written ended every read and stopped every write to the disks
    // (files.h): the run came back from wherever it was, and ends here.
    if (const int error = console().output_lost())
        return install_output_lost(error);
    return rc;
}

int install_output_lost(int error)
{
    partial_discard_all();
    term_give_back();
    std::fprintf(stderr, "install: the output cannot be written (%s); the run ends here\n", std::strerror(error));
    return RUN_FAILED;
}

// The monochrome text mode overrides the user's answer, so a yes to colour still gives M there.
char pick_monitor_code(bool has_colour)
{
    if (dos().video_mode() == VIDEO_MODE_MONO)
        return 'M';
    return has_colour ? 'C' : 'G';
}

int ask_drive_letter()
{
    install_state_t& s = install_state;
    s.drive_count = static_cast<std::int16_t>(dos().select_disk(NO_SUCH_DRIVE));
    for (;;) {
        std::string answer;
        if (ask_text("Type the letter of the hard drive", answer, 1) == INPUT_ENDED)
            return INPUT_ENDED;
        char letter = answer.empty() ? '\0' : answer[0];
        if (letter >= 'a' && letter <= 'z')
            letter = static_cast<char>(letter - 'a' + 'A');
        // With five drives the last letter is 'A' + 5 - 1 = 'E', so B to E pass. An empty answer
        // became '\0' and is refused here with A.
        if (letter <= 'A' || letter > 'A' + s.drive_count - 1) {
            show_error("Invalid drive letter");
            continue;
        }
        dos_disk_free free_space;
        // This service counts drives from 1 for A, so E is 5. A drive that cannot tell its free
        // space is asked for again without an error line.
        if (!dos().disk_free(letter - 'A' + 1, free_space))
            continue;
        s.target_drive = letter;
        return 0;
    }
}
