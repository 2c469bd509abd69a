// The file operations of the steps: listings into the fixed name store, copies with their console
// report, small text files and carried files. A failure is told ("error on file", "open error on
// file") and remembered for the exit status; after a lost output nothing more is written.
#include "installer/files.h"

#include "installer/dialogue.h"
#include "installer/dos.h"

#include <algorithm>
#include <cstring>

namespace {

file_ops_state g_file_ops;

std::string own_name(const std::string& full)
{
    std::size_t cut = full.find_last_of("\\:");
    return cut == std::string::npos ? full : full.substr(cut + 1);
}

}  // namespace

file_ops_state& file_ops() { return g_file_ops; }

bool output_lost() { return console().output_lost() != 0; }

void file_ops_reset() { std::memset(&g_file_ops, 0, sizeof g_file_ops); }

std::string drive_path(char drive, const std::string& template_path)
{
    std::string path = template_path;
    if (!path.empty())
        path[0] = drive;
    return path;
}

int list_names(const std::string& pattern)
{
    file_ops_state& s = g_file_ops;
    s.table[0] = nullptr;
    std::size_t cut = pattern.find_last_of("\\:");
    std::string dir_part = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    std::string name;
    if (!dos().find_first(pattern, name))
        return 0;
    std::size_t used = 0;
    std::size_t count = 0;
    do {
        std::string full = dir_part + name;
        if (used + full.size() + 1 + NAME_LIST_RESERVE > NAME_LIST_BYTES || count + 1 >= NAME_LIST_ENTRIES) {
            s.table[0] = nullptr;
            return -1;
        }
        std::memcpy(s.names + used, full.c_str(), full.size() + 1);
        s.table[count++] = s.names + used;
        used += full.size() + 1;
    } while (dos().find_next(name));
    s.names[used] = '\0';
    s.table[count] = nullptr;
    return static_cast<int>(count);
}

int copy_matching(const std::string& pattern, const std::string& destination)
{
    int attr = dos().get_attributes(destination);
    bool into_directory = attr >= 0 && (attr & DOS_ATTR_DIRECTORY);
    int matched = list_names(pattern);
    if (matched <= 0) {
        con_write("\n     0 File(s) copied\n");
        return 0;
    }
    int copied = 0;
    for (int i = 0; i < matched; ++i) {
        std::string source = g_file_ops.table[i];
        int in = dos().open(source, DOS_READ);
        if (in < 0) {
            // A file that is listed but cannot be read (a broken chain on an image): the run
            // goes on, and does not end as a success.
            con_printf("open error on file: %s\n", source.c_str());
            g_file_ops.failure_told = true;
            continue;
        }
        con_printf("\n%s", own_name(source).substr(0, 12).c_str());
        std::string target = destination;
        if (into_directory) {
            if (target.back() != '\\' && target.back() != ':')
                target += '\\';
            target += dos().stored_name(source);
        }
        // The new bytes replace the target only once they are all there, so a copy onto its own
        // source leaves it as it was.
        int out = dos().create(target);
        if (out < 0) {
            report_write_failure(target);
            dos().close(in);
            continue;
        }
        console().flush();  // the name stands on the screen while the bytes move
        if (output_lost()) {
            dos().abandon(out);
            dos().close(in);
            break;
        }
        int moved = dos().copy_data(in, out, g_file_ops.copy_buffer, COPY_BLOCK);
        dos().close(in);
        if (moved == COPY_DONE && output_lost()) {  // lost while the bytes moved
            dos().abandon(out);
            break;
        }
        if (moved != COPY_DONE) {
            dos().abandon(out);
            report_write_failure(moved == COPY_READ_FAILED ? source : target);
            continue;
        }
        if (dos().close(out) != 0) {
            report_write_failure(target);
            continue;
        }
        ++copied;
    }
    con_printf("\n     %d File(s) copied\n", copied);
    return matched;
}

int copy_files(const std::string& pattern, char drive, const std::string& template_path)
{
    return copy_matching(pattern, drive_path(drive, template_path));
}

int make_directory(char drive, const std::string& template_path)
{
    std::string path = drive_path(drive, template_path);
    int attr = dos().get_attributes(path);
    if (attr >= 0 && (attr & DOS_ATTR_DIRECTORY))
        return 0;
    if (output_lost())
        return 1;
    return dos().make_directory(path) == 0 ? 0 : 1;
}

int path_exists(char drive, const std::string& template_path)
{
    return dos().get_attributes(drive_path(drive, template_path)) >= 0 ? 1 : 0;
}

int ask_for_diskette(const std::string& message, const std::string& probe, bool always)
{
    std::string found;
    // A drive that changes its own diskettes puts in the one asked for, if it has it: the request
    // is then answered as when that diskette was already in the drive. After every key it looks
    // again, for the user may have brought the diskette meanwhile.
    if (!always) {
        dos().diskette_wanted(probe);
        if (dos().find_first(probe, found))
            return 0;
    }
    do {
        if (pause_message(message) == INPUT_ENDED)
            return INPUT_ENDED;
        dos().diskette_wanted(probe);
    } while (!dos().find_first(probe, found));
    return 0;
}

void report_write_failure(const std::string& path)
{
    g_file_ops.failure_told = true;
    con_printf("error on file: %s\n", path.c_str());
}

namespace {

// A file that could not be created goes unreported, as the DOS calls leave it; a write-protected
// disk is the one exception, which DOS itself reports.
void report_if_write_protected(const std::string& path)
{
    if (dos().extended_error() == DOS_ERROR_WRITE_PROTECT)
        report_write_failure(path);
}

// Writes the bytes and stores the file; a failure is reported and stores nothing.
bool finish_file(int h, const void* bytes, std::size_t count, const std::string& path)
{
    if (count > 0 && dos().write(h, bytes, count) != static_cast<long>(count)) {
        dos().abandon(h);
        report_write_failure(path);
        return false;
    }
    if (dos().close(h) != 0) {
        report_write_failure(path);
        return false;
    }
    return true;
}

}  // namespace

long write_text_file(char drive, const std::string& template_path, const std::string& text, bool replace)
{
    std::string path = drive_path(drive, template_path);
    console().flush();
    if (output_lost())
        return 0;
    // An append reads and rewrites the file as one step, which other runs appending there wait
    // for; a missing file is made with the text alone.
    int h = replace ? dos().create(path) : dos().open(path, DOS_READ_WRITE | DOS_CREATE_MISSING);
    if (h < 0) {
        // Another run kept the file too long: this run's text is not in it.
        if (dos().extended_error() == DOS_ERROR_SHARING_VIOLATION)
            report_write_failure(path);
        else
            report_if_write_protected(path);
        return 0;
    }
    if (!replace) {
        // The text goes over the first Ctrl-Z, or at the end.
        long at = 0;
        long n;
        while ((n = dos().read(h, g_file_ops.copy_buffer, COPY_BLOCK)) > 0) {
            const void* mark = std::memchr(g_file_ops.copy_buffer, 26, static_cast<std::size_t>(n));
            if (mark) {
                at += static_cast<const unsigned char*>(mark) - g_file_ops.copy_buffer;
                break;
            }
            at += n;
        }
        if (n < 0 || dos().seek(h, at, DOS_SEEK_SET) != at) {
            dos().abandon(h);
            report_write_failure(path);
            return 0;
        }
    }
    return finish_file(h, text.data(), text.size(), path) ? static_cast<long>(text.size()) : 0;
}

long load_file(const std::string& path, carry_buffer& buffer, std::size_t capacity)
{
    buffer.clear();
    console().flush();
    int h = dos().open(path, DOS_READ);
    if (h < 0)
        return -1;
    unsigned char* block = g_file_ops.copy_buffer;
    long n;
    // One byte past the capacity tells a file that does not fit.
    while ((n = dos().read(h, block, std::min(COPY_BLOCK, capacity + 1 - buffer.size()))) > 0) {
        buffer.insert(buffer.end(), block, block + n);
        if (buffer.size() > capacity)
            break;
    }
    dos().close(h);
    if (n < 0 || buffer.size() > capacity) {
        buffer.clear();
        return -1;
    }
    return static_cast<long>(buffer.size());
}

int save_file(const std::string& path, const carry_buffer& buffer, long count)
{
    console().flush();
    if (output_lost())
        return -1;
    int h = dos().create(path);
    if (h < 0) {
        report_if_write_protected(path);
        return -1;
    }
    return finish_file(h, buffer.data(), static_cast<std::size_t>(count), path) ? 0 : -1;
}
