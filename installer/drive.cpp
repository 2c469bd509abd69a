// What every drive kind shares: a host descriptor as a drive file, and the write wrappers that
// report a write-protected medium as EROFS, whatever step failed.
#include "installer/drive.h"

#include <unistd.h>

#include <cerrno>

long fd_file::read(void* buffer, std::size_t count) { return host_read(fd_.fd, buffer, count); }

long fd_file::write(const void* buffer, std::size_t count)
{
    const std::size_t done = host_write_all(fd_.fd, buffer, count);
    return done == 0 && count > 0 ? -1 : static_cast<long>(done);
}

long fd_file::seek(long offset, int origin)
{
    int whence = origin == DOS_SEEK_CUR ? SEEK_CUR : origin == DOS_SEEK_END ? SEEK_END : SEEK_SET;
    return static_cast<long>(::lseek(fd_.fd, offset, whence));
}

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
