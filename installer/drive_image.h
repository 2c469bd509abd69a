// A drive that is a FAT image file, a diskette or a hard disk, read and written through the FAT
// layer (fat/fat.h). Its names are the image's 8.3 short names, found without regard to case; a
// long name never finds, hides or renames an entry, and an entry whose short name DOS could not
// name is not there (the rest of its directory is). Code page 437 letters of a short name are
// given to the installer as UTF-8, as a host directory gives its names.
//
// Nothing of the image ever names a host file: files are read and written in the image itself,
// and its names reach a host directory only as the names of files copied there.
//
// What the drive lists of a directory is kept until forget(), as on a directory drive. A file
// opened for writing goes into free clusters of the image as it is written and is linked in place
// of the old file when it is committed, or not at all: a cut, a full image or a failed host write
// leaves the old file whole. An update holds the image against every other run's update (a lock
// of the image file) from the open to the commit, and reads what it changes anew under it; one
// file of an image is written at a time.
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
    std::string stored_name(const drive_path_parts& path) override;
    bool find(const drive_path_parts& directory, const std::string& pattern, std::vector<std::string>& names) override;
    bool is_blank() override;

protected:
    std::unique_ptr<drive_file> write_file(const drive_path_parts& path, drive_write how) override;
    int new_directory(const drive_path_parts& path) override;
    // An image file that cannot be written, or that nobody may write.
    bool write_protected() override;

private:
    // Shared with the files open on it, which keep their listings up to date.
    std::shared_ptr<image_medium> medium_;
};
