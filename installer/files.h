// File operations shared by the installation steps: target paths, wildcard listings, copies with
// their console report, directories, probes, diskette requests, small text files, whole-file
// carries across a diskette change.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr std::size_t NAME_LIST_BYTES = 4000;
constexpr std::size_t NAME_LIST_RESERVE = 66;
constexpr std::size_t NAME_LIST_ENTRIES = 400;
constexpr std::size_t COPY_BLOCK = 32767;

// The most a file carried across a diskette change may hold: the largest diskette, 2.88 MB. No
// file of a diskette is longer, so whatever is on one is carried whole.
constexpr std::size_t CARRY_CAPACITY = 2949120;

// The fixed stores every listing and copy reuses, and whether a file's failure was told ("open
// error on file", "error on file"): the run then ends with exit code 1.
struct file_ops_state {
    char names[NAME_LIST_BYTES];
    const char* table[NAME_LIST_ENTRIES];
    unsigned char copy_buffer[COPY_BLOCK];
    bool failure_told;
};

file_ops_state& file_ops();
void file_ops_reset();

// The console's output could not be written (console_io::output_lost): the run is on its way
// back to install_main, which ends it, and the operations below write nothing more to the disks.
// A copy stops before its next file, or before the file whose bytes were moving is stored.
bool output_lost();

// The template with its leading blank replaced by the drive letter.
std::string drive_path(char drive, const std::string& template_path);

// Lists the full names of the normal files matching the pattern into the name table, ended by a
// null pointer. Returns the count; 0 or less when none or when the listing overflows.
int list_names(const std::string& pattern);

// Copies every file matching the pattern into the destination directory, or onto the destination
// file. Returns the number of names that matched.
int copy_matching(const std::string& pattern, const std::string& destination);
int copy_files(const std::string& pattern, char drive, const std::string& template_path);

// 0 when the directory exists afterwards, non-zero when it cannot be created.
int make_directory(char drive, const std::string& template_path);
// 1 when a file or directory of that path exists, else 0.
int path_exists(char drive, const std::string& template_path);

// Waits, through pause_message, until the probe file is present. 0, or INPUT_ENDED.
int ask_for_diskette(const std::string& message, const std::string& probe, bool always);

// Writes the text over the first Ctrl-Z or at the end (append), or anew (replace). Bytes written.
// A file that can be neither opened nor created is passed over in silence (a write-protected disk
// aside, which is reported as DOS reports it); a write that fails after that is reported and
// leaves the file as it was.
long write_text_file(char drive, const std::string& template_path, const std::string& text, bool replace);

// A file held in memory across a diskette change.
using carry_buffer = std::vector<unsigned char>;

// Bytes read, -1 when the file cannot be opened or read or holds more than `capacity` bytes.
long load_file(const std::string& path, carry_buffer& buffer, std::size_t capacity);
// Writes the bytes as the whole file; -1 when it is not written. Failures are passed over or
// reported as in write_text_file.
int save_file(const std::string& path, const carry_buffer& buffer, long count);

// "error on file: <path>" for a file whose bytes did not all reach the disk, or that could not be
// made where DOS says so; the run then ends with exit code 1 when it gets to its end.
void report_write_failure(const std::string& path);
