// A drive that is a FAT image file, a diskette or a hard disk, read and written through mtools
// (mtools.h). Its names are the image's 8.3 short names, found without regard to case; a long
// name never finds an entry, and an entry whose short name is no plain 8.3 name is not there.
//
// Nothing of the image ever names a host file: a file read from the image, or written to it,
// is held in an anonymous host file (memfd) that has no name at all, and mtools gets the image
// as a descriptor and every path in it as validated 8.3 components.
//
// What the drive lists of a directory is kept until forget(), as on a directory drive, so that a
// copy runs mtools few times; the drive's own writes keep those listings up to date. A file
// opened for writing is stored whole when it is committed, or not at all: a replacement that
// would not fit leaves the old file in place. Updates of one image wait for each other, across
// runs, through a lock of the image file that mtools itself does not take.
#pragma once

#include "installer/drive.h"

#include <memory>
#include <string>

struct image_medium;

class image_drive : public dos_drive {
public:
    explicit image_drive(const std::string& image);
    ~image_drive() override;

    void forget() override;
    bool free_space(dos_disk_free& out) override;
    int attributes(const drive_path_parts& path) override;
    std::unique_ptr<drive_file> open_read(const drive_path_parts& path) override;
    std::unique_ptr<drive_file> open_write(const drive_path_parts& path, drive_write how) override;
    int make_directory(const drive_path_parts& path) override;
    std::string stored_name(const drive_path_parts& path) override;
    bool find(const drive_path_parts& directory, const std::string& pattern, std::vector<std::string>& names) override;
    bool is_blank() override;

private:
    std::unique_ptr<drive_file> write_file(const drive_path_parts& path, drive_write how);
    int new_directory(const drive_path_parts& path);
    // Whatever kept a write from being made, on a write-protected image it is the write protection.
    void note_if_write_protected();

    // Shared with the files open for writing, which bring their bytes into its listings.
    std::shared_ptr<image_medium> medium_;
};
