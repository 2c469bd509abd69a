#include "installer/drive.h"

#include <cerrno>

std::unique_ptr<drive_file> dos_drive::open_write(const drive_path_parts& path, drive_write how)
{
    std::unique_ptr<drive_file> file = write_file(path, how);
    if (!file)
        note_if_write_protected();
    return file;
}

int dos_drive::make_directory(const drive_path_parts& path)
{
    if (new_directory(path) == 0)
        return 0;
    note_if_write_protected();
    return -1;
}

void dos_drive::note_if_write_protected()
{
    const int e = errno;
    errno = write_protected() ? EROFS : e;
}
