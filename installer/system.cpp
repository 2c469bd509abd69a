// The checks on the system: free space for a new hard-disk installation, and CONFIG.SYS.
#include "installer/dialogue.h"
#include "installer/dos.h"
#include "installer/install.h"

#include <vector>

int has_free_space(char drive, std::uint32_t required)
{
    dos_disk_free f;
    if (!dos().disk_free(drive - 'A' + 1, f))
        return 0;
    // In 64 bits: the 32-bit product wraps on today's disks.
    std::uint64_t bytes = f.available_clusters * f.sectors_per_cluster * f.bytes_per_sector;
    return bytes >= required ? 1 : 0;
}

int report_no_space(std::uint32_t required)
{
    show_error("Insufficient disk space to install ORVANTINE");
    con_printf("       ORVANTINE requires %ld bytes free\n", static_cast<long>(required));
    show_screen(SCREEN_RESTART);
    return RUN_FAILED;
}

// On Linux this measures what the process's open-file limit leaves, the counterpart of FILES.
int count_free_handles()
{
    std::vector<int> handles;
    while (handles.size() < static_cast<std::size_t>(HANDLE_TARGET)) {
        int h = dos().open("NUL", DOS_READ);
        if (h < 0)
            break;
        handles.push_back(h);
    }
    for (int h : handles)
        if (dos().close(h) != 0)
            break;
    return static_cast<int>(handles.size());
}

int config_sys_step()
{
    const install_state_t& s = install_state;
    if (count_free_handles() == HANDLE_TARGET)
        return RUN_ON;
    const char d = s.target_drive;
    for (;;) {
        if (s.on_floppies) {
            if (pause_message("Please insert your DOS Diskette in drive A") == INPUT_ENDED)
                return report_input_ended();
            // The request always shows; a drive that changes its own diskettes then puts in the
            // one holding COMMAND.COM, the file that tells the DOS diskette.
            dos().diskette_wanted(drive_path(d, " :\\command.com"));
        }
        if (path_exists(d, " :\\command.com"))
            break;
        if (!s.on_floppies) {
            if (pause_message("DOS files cannot be found, please install DOS on your hard disk") == INPUT_ENDED)
                return report_input_ended();
            return RUN_FAILED;
        }
        if (pause_message("DOS diskette not inserted, please insert DOS diskette") == INPUT_ENDED)
            return report_input_ended();
    }
    if (output_lost())
        return RUN_FAILED;
    const std::string config = drive_path(d, " :\\config.sys");
    const bool exists = path_exists(d, " :\\config.sys");
    int h = exists ? dos().open(config, DOS_READ_WRITE) : -1;
    if (h >= 0) {
        if (dos().seek(h, 0, DOS_SEEK_END) < 0 || dos().write(h, "FILES=20\r\n", 10) != 10) {
            dos().abandon(h);
            report_write_failure(config);
        } else if (dos().close(h) != 0) {
            report_write_failure(config);
        }
    } else if (exists && dos().extended_error() == DOS_ERROR_SHARING_VIOLATION) {
        report_write_failure(config);  // another run holds it: it is not made anew over its lines
    } else {
        write_text_file(d, " :\\config.sys", s.on_floppies ? "FILES=20\r\n" : "FILES=20\r\nBUFFERS=20\r\n", true);
    }
    show_screen(SCREEN_REBOOT);
    return RUN_ON;
}
