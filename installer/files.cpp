#include "installer/files.h"

#include "installer/dialogue.h"
#include "installer/dos.h"

#include <cstring>

namespace {

file_ops_state g_file_ops;

std::string own_name(const std::string& full)
{
    std::size_t cut = full.find_last_of("\\:");
    return cut == std::string::npos ? full : full.substr(cut + 1);
}

} // namespace

file_ops_state& file_ops()
{
    return g_file_ops;
}

void file_ops_reset()
{
    std::memset(&g_file_ops, 0, sizeof g_file_ops);
}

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
            con_printf("open error on file: %s\n", source.c_str());
            continue;
        }
        con_printf("\n%s", own_name(source).substr(0, 12).c_str());
        std::string target = destination;
        if (into_directory) {
            if (target.back() != '\\' && target.back() != ':')
                target += '\\';
            target += dos().stored_name(source);
        }
        // A copy onto its own source would truncate it first: the file already is the target.
        if (dos().same_file(source, target)) {
            dos().close(in);
            ++copied;
            continue;
        }
        int out = dos().create(target);
        if (out < 0) {
            con_printf("error on file: %s\n", target.c_str());
            dos().close(in);
            continue;
        }
        int moved = dos().copy_data(in, out, g_file_ops.copy_buffer, COPY_BLOCK);
        bool ok = moved == COPY_DONE;
        std::string failed = moved == COPY_READ_FAILED ? source : target;
        dos().close(in);
        if (dos().close(out) != 0 && ok) {
            ok = false;
            failed = target;
        }
        if (!ok) {
            // A cut-off file must not look installed.
            dos().remove(target);
            con_printf("error on file: %s\n", failed.c_str());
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
    return dos().make_directory(path) == 0 ? 0 : 1;
}

int path_exists(char drive, const std::string& template_path)
{
    return dos().get_attributes(drive_path(drive, template_path)) >= 0 ? 1 : 0;
}

int ask_for_diskette(const std::string& message, const std::string& probe, bool always)
{
    std::string found;
    if (!always && dos().find_first(probe, found))
        return 0;
    do {
        if (pause_message(message) == INPUT_ENDED)
            return INPUT_ENDED;
    } while (!dos().find_first(probe, found));
    return 0;
}

long write_text_file(char drive, const std::string& template_path, const std::string& text, bool replace)
{
    std::string path = drive_path(drive, template_path);
    int h = -1;
    if (!replace) {
        h = dos().open(path, DOS_READ_WRITE);
        if (h >= 0) {
            unsigned char c = 0;
            int last = -1;
            while (dos().read(h, &c, 1) == 1) {
                last = c;
                if (c == 26)
                    break;
            }
            if (last == 26)
                dos().seek(h, -1, DOS_SEEK_CUR);
        }
    }
    if (h < 0)
        h = dos().create(path);
    if (h < 0)
        return 0;
    long n = text.empty() ? 0 : dos().write(h, text.data(), text.size());
    dos().close(h);
    return n < 0 ? 0 : n;
}

long load_file(const std::string& path, carry_buffer& buffer)
{
    buffer.clear();
    int h = dos().open(path, DOS_READ);
    if (h < 0)
        return -1;
    unsigned char* block = g_file_ops.copy_buffer;
    long n;
    while ((n = dos().read(h, block, COPY_BLOCK)) > 0)
        buffer.insert(buffer.end(), block, block + n);
    dos().close(h);
    if (n < 0) {
        buffer.clear();
        return -1;
    }
    return static_cast<long>(buffer.size());
}

int save_file(const std::string& path, const carry_buffer& buffer, long count)
{
    int h = dos().create(path);
    bool ok = h >= 0;
    if (ok) {
        if (count > 0 && dos().write(h, buffer.data(), static_cast<std::size_t>(count)) != count)
            ok = false;
        if (dos().close(h) != 0)
            ok = false;
        if (!ok)
            dos().remove(path);
    }
    if (!ok) {
        con_printf("error on file: %s\n", path.c_str());
        return -1;
    }
    return 0;
}
