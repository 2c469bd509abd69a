// The steps that also run on their own: printer, dictionary and monitor.
#include "installer/dialogue.h"
#include "installer/install.h"

namespace {

// A typed printer name stands for names inside a:\orvan.dir only.
bool names_a_path(const std::string& typed)
{
    return typed.find_first_of("\\/:") != std::string::npos || typed.find("..") != std::string::npos;
}

int choose_printer()
{
    const char d = install_state.target_drive;
    int answer = ask_yes_no("Is your printer in the list?");
    if (answer == INPUT_ENDED)
        return report_input_ended();
    if (answer == 'N') {
        // The blank before the colon is the place of the drive letter, which is passed apart from
        // the path.
        copy_files("a:\\orvan.dir\\plain.prt", d, " :\\orvan.dir\\orvan.prt");
        return RUN_ON;
    }
    for (;;) {
        std::string typed;
        if (ask_text("Type the printer as it appears in the list", typed, 13) == INPUT_ENDED)
            return report_input_ended();
        int matched;
        if (names_a_path(typed)) {
            // A refused name is never opened; it takes the count 0 of a copy that found nothing,
            // so both cases end in the same error and a new question.
            con_write("\n     0 File(s) copied\n");
            matched = 0;
        } else {
            matched = copy_files("a:\\orvan.dir\\" + typed + ".PRT", d, " :\\orvan.dir\\orvan.prt");
        }
        if (matched > 0)
            return RUN_ON;
        show_error("Invalid printer filename");
    }
}

}  // namespace

void list_printers(const std::string& pattern)
{
    int count = list_names(pattern);
    if (count <= 0)
        return;
    for (int i = 0; i < count; ++i) {
        if (i % 5 == 0)
            con_write("\n");
        std::string name = file_ops().table[i];
        // Without a separator find_last_of gives npos, and adding 1 wraps to 0, which keeps the
        // whole name. So a:\orvan.dir\plain.prt and plain.prt both end as plain.
        name = name.substr(name.find_last_of("\\:") + 1);
        name = name.substr(0, name.find('.'));
        // Left-aligned in 15 columns of the screen, whatever bytes a character takes.
        std::size_t columns = text_columns(name);
        // The name plain gets 10 blanks, and five such names fill 75 columns. The test keeps the
        // unsigned subtraction from wrapping for a name wider than 15.
        con_write(name + std::string(columns < 15 ? 15 - columns : 0, ' '));
    }
    con_write("\n");
}

int printer_step()
{
    install_state_t& s = install_state;
    show_screen(SCREEN_PRINTER);
    if (s.install_mode == INSTALL_FULL && s.has_hard_disk &&
        ask_for_diskette("Please insert Startup Diskette in drive A", "a:\\orvan.dir\\orvan.exe", true) == INPUT_ENDED)
        return report_input_ended();
    con_write("\nThis is a list of the printers supported by ORVANTINE.\n");
    list_printers("a:\\orvan.dir\\*.prt");
    // Relies on RUN_ON being zero: any other code ends the step.
    if (int rc = choose_printer())
        return rc;
    if (!s.on_floppies)
        return RUN_ON;

    // The definition crosses to the System Diskette whole, whatever its length.
    carry_buffer definition;
    // Both diskettes go into drive A and use the same path, so the file must be in memory before
    // the swap is asked for. A negative count skips the save; a file of 0 bytes is still written.
    long count = load_file("a:\\orvan.dir\\orvan.prt", definition, CARRY_CAPACITY);
    if (ask_for_diskette("Please insert ORVANTINE System Diskette in drive A", "a:\\orvan.dir\\orvan.ov2", false) ==
        INPUT_ENDED)
        return report_input_ended();
    if (count >= 0)
        save_file("a:\\orvan.dir\\orvan.prt", definition, count);
    if (s.install_mode == INSTALL_FULL) {
        write_text_file('A', " :\\orvan.dir\\default.orv", "", true);
        write_config_file('A', s.monitor_code, true);
    }
    return RUN_ON;
}

int dictionary_step()
{
    const char d = install_state.target_drive;
    show_screen(SCREEN_DICTIONARY);
    if (!path_exists(d, " :\\orvan.spl") && make_directory(d, " :\\orvan.spl") != 0) {
        show_error("Cannot Create ORVANTINE Speller Directory");
        return RUN_FAILED;
    }
    if (ask_for_diskette("Please Insert ORVANTINE Floppy Dictionary in drive A", "a:\\orvan.spl\\mainlex.mlx", true) ==
        INPUT_ENDED)
        return report_input_ended();
    copy_files("a:\\orvan.spl\\mainlex.mlx", d, " :\\orvan.spl");
    // A user file already there is kept, so a second run does not overwrite it, while mainlex.mlx
    // is copied each time.
    if (!path_exists(d, " :\\orvan.spl\\userlex.usr"))
        copy_files("a:\\orvan.spl\\userlex.usr", d, " :\\orvan.spl");
    return RUN_ON;
}

int monitor_step()
{
    // The configuration goes to the diskette in drive A whatever the target drive, so the right
    // one must be in before the write.
    if (ask_for_diskette("Please insert ORVANTINE System Diskette in drive A", "a:\\orvan.dir\\orvan.ov2", false) ==
        INPUT_ENDED)
        return report_input_ended();
    write_config_file('A', install_state.monitor_code, true);
    return RUN_ON;
}
