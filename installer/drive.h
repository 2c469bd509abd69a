// One drive behind the DOS seam: the medium a drive letter stands for. The POSIX side routes each
// letter to one of these and keeps the handles; the flows never see which kind a drive is. A host
// directory (drive_dir.h) is one kind, a FAT image file (drive_image.h) another; a changer
// (drive_changer.h) holds one of a list of them at a time.
//
// A drive is data from outside: nothing on it may lead a request outside it, block it, or let it
// take anything but a regular file for a file. A request that fails leaves the reason in errno
// (EROFS for a write-protected medium, EWOULDBLOCK when another run kept an update waiting).
#pragma once

#include "host/io.h"
#include "installer/dos.h"

#include <memory>
#include <string>
#include <vector>

// How long an update waits for another run's update of the same directory or image before it
// fails with EWOULDBLOCK.
constexpr int DRIVE_LOCK_WAIT_MS = 5000;

// A path on one drive: its components from the root, spelled as the installer gives them (any
// letter case). Never "." or "..".
using drive_path_parts = std::vector<std::string>;

// An open file of a drive. A file opened for writing holds its new content aside: commit stores it
// whole in place of the old file; a file destroyed without a commit stores nothing.
class drive_file {
public:
    virtual ~drive_file() = default;
    virtual long read(void* buffer, std::size_t count) = 0;
    virtual long write(const void* buffer, std::size_t count) = 0;
    virtual long seek(long offset, int origin) = 0;
    // 0 once stored (or nothing to store); -1 when the content could not be stored whole.
    virtual int commit() = 0;
    // The host descriptor holding the bytes, so that the kernel can move them; -1 when none.
    virtual int host_fd() const = 0;
};

// A host descriptor as a drive file, closed with it: reading a regular file, or the NUL device.
class fd_file : public drive_file {
public:
    explicit fd_file(int fd) : fd_(fd) {}
    fd_file(const fd_file&) = delete;
    fd_file& operator=(const fd_file&) = delete;

    long read(void* buffer, std::size_t count) override;
    long write(const void* buffer, std::size_t count) override;
    long seek(long offset, int origin) override;
    int commit() override { return 0; }
    int host_fd() const override { return fd_.fd; }

protected:
    host_fd_owner fd_;
};

// How a file is opened for writing.
enum class drive_write {
    create,            // a new, empty content
    update,            // a copy of the existing regular file; none there: no file
    update_or_create,  // a copy of the existing regular file, or empty when there is none
};

class dos_drive {
public:
    virtual ~dos_drive() = default;

    // Drops what the drive knows of its medium (listings, open directories): a diskette may be
    // changed from now on. Open files stay usable.
    virtual void forget() = 0;

    virtual bool free_space(dos_disk_free& out) = 0;
    // DOS attributes of the directory or regular file at the path, -1 when there is neither.
    virtual int attributes(const drive_path_parts& path) = 0;
    // The regular file at the path, for reading; null when there is none.
    virtual std::unique_ptr<drive_file> open_read(const drive_path_parts& path) = 0;
    // Null when the file cannot be written there. Updates of one directory wait for each other.
    // On a write-protected medium, whatever kept the write from being made, errno is EROFS.
    std::unique_ptr<drive_file> open_write(const drive_path_parts& path, drive_write how);
    // 0 when the directory exists afterwards; the write protection is told as for open_write.
    int make_directory(const drive_path_parts& path);
    // The name of the regular file or directory at the path as the medium stores it; empty when none.
    virtual std::string stored_name(const drive_path_parts& path) = 0;
    // The regular files of the directory whose 8.3 names match the DOS wildcard pattern, in upper
    // case and directory order; of names that differ only in case, the one a lookup would take.
    // False when there is no such directory.
    virtual bool find(const drive_path_parts& directory, const std::string& pattern,
                      std::vector<std::string>& names) = 0;
    // True when the medium holds nothing at all, as a diskette fresh from formatting.
    virtual bool is_blank() = 0;

protected:
    // The drive's own steps of open_write and make_directory.
    virtual std::unique_ptr<drive_file> write_file(const drive_path_parts& path, drive_write how) = 0;
    virtual int new_directory(const drive_path_parts& path) = 0;
    // True when nothing can be written on the medium: a read-only directory, a write-protected image.
    virtual bool write_protected() = 0;

private:
    void note_if_write_protected();
};
