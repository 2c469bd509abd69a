// The full installation's own steps: the hard-disk program files, orvan.cfg and the File Cabinet
// Diskette of the floppy flow.
#include "installer/dialogue.h"
#include "installer/dos.h"
#include "installer/install.h"

int install_program_files()
{
    const char d = install_state.target_drive;
    if (!path_exists(d, " :\\orvan.dir") && !has_free_space(d, REQUIRED_BYTES))
        return report_no_space(REQUIRED_BYTES);
    con_write("\n***** Creating ORVANTINE directories *****\n");
    int failed = make_directory(d, " :\\orvan.dir");
    failed |= make_directory(d, " :\\orvan.spl");
    failed |= make_directory(d, " :\\orvan.fc");
    if (failed) {
        show_error("Cannot Create ORVANTINE Directories");
        return RUN_FAILED;
    }
    copy_startup_diskette(d);
    copy_files("a:\\orvan.dir\\hdsetup.bat", d, " :\\orvan.dir");
    copy_files("a:\\orvan.dir\\drwr*.rep", d, " :\\orvan.fc");
    if (ask_for_diskette("Please Insert ORVANTINE System Diskette in drive A", "a:\\orvan.dir\\orvan.ov2", false) ==
        INPUT_ENDED)
        return report_input_ended();
    copy_system_diskette(d);
    write_text_file(d, " :\\orvan.dir\\default.orv", " \r\n", false);
    return RUN_ON;
}

void copy_startup_diskette(char drive)
{
    con_write("\n***** Copying ORVANTINE batch files *****\n");
    copy_files("a:\\orvan.bat", drive, " :\\orvan.bat");
    con_write("\n***** Copying ORVANTINE Startup Diskette *****\n");
    copy_files("a:\\orvan.dir\\orvan.*", drive, " :\\orvan.dir");
    copy_files("a:\\orvan.dir\\??xlat.exe", drive, " :\\orvan.dir");
    copy_files("a:\\orvan.dir\\runpdef.bat", drive, " :\\orvan.dir");
    copy_files("a:\\orvan.dir\\pdefedit.exe", drive, " :\\orvan.dir");
}

void copy_system_diskette(char drive)
{
    con_write("\n***** Copying ORVANTINE System Diskette *****\n");
    copy_files("a:\\orvan.dir\\o*.*", drive, " :\\orvan.dir");
    copy_files("a:\\orvan.dir\\h*.*", drive, " :\\orvan.dir");
}

void write_config_file(char drive, char code, bool floppy)
{
    const char bytes[4] = {code, floppy ? '1' : '2', '\r', '\n'};
    write_text_file(drive, " :\\orvan.dir\\orvan.cfg", std::string(bytes, 4), true);
}

void load_cabinet_files()
{
    carried.message_count = load_file("a:\\orvan.dir\\orvan.msg", carried.message, CARRY_CAPACITY);
    carried.report1_count = load_file("a:\\orvan.dir\\drwr1.rep", carried.report1, CARRY_CAPACITY);
    carried.report2_count = load_file("a:\\orvan.dir\\drwr2.rep", carried.report2, CARRY_CAPACITY);
}

int make_cabinet_diskette()
{
    // A drive that changes its own diskettes puts in a blank one, if it has one: nothing is asked.
    if (!dos().blank_diskette_wanted(0) &&
        pause_message("Please insert your File Cabinet Diskette in drive A") == INPUT_ENDED)
        return report_input_ended();
    make_directory('A', " :\\orvan.dir");
    make_directory('A', " :\\orvan.fc");
    // A file that could not be read is not there to carry: nothing stands in for it. Files that
    // cannot be made on this diskette are not reported; a write that fails after that is.
    if (carried.message_count >= 0)
        save_file("a:\\orvan.dir\\orvan.msg", carried.message, carried.message_count);
    if (carried.report1_count >= 0)
        save_file("a:\\orvan.fc\\drwr1.rep", carried.report1, carried.report1_count);
    if (carried.report2_count >= 0)
        save_file("a:\\orvan.fc\\drwr2.rep", carried.report2, carried.report2_count);
    return RUN_ON;
}
