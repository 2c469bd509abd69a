// The diskettes a drive letter may hold: a list of host paths, each a directory (drive_dir.h) or a
// FAT image file (drive_image.h), one of them in the drive at a time, the first at the start.
// What each path is, is looked at anew after every forget(): while the user is asked for
// something, a path may become a directory or an image, or stop being one.
//
// A list of two or more diskettes changes them by itself when one is asked for. For a file, the
// first diskette of the list that holds it goes in; when none does, the drive keeps what it holds.
// For a blank diskette, the first path of the list where nothing exists yet becomes a newly
// formatted 1.44 MB diskette image and goes in; failing that, the first diskette that holds
// nothing at all. A drive of one path is a plain drive: it never changes its diskette itself.
#pragma once

#include "installer/drive.h"

#include <memory>
#include <string>
#include <vector>

class changer_drive : public dos_drive {
public:
    explicit changer_drive(std::vector<std::string> diskettes);
    ~changer_drive() override;

    // Each operation is that of the diskette in the drive; with none, as on an empty drive.
    void forget() override;
    bool free_space(dos_disk_free& out) override;
    int attributes(const drive_path_parts& path) override;
    std::unique_ptr<drive_file> open_read(const drive_path_parts& path) override;
    std::string stored_name(const drive_path_parts& path) override;
    bool find(const drive_path_parts& directory, const std::string& pattern, std::vector<std::string>& names) override;
    bool is_blank() override;

    // A diskette holding a normal file that matches `pattern` in `directory` is asked for.
    void want(const drive_path_parts& directory, const std::string& pattern);
    // A blank diskette is asked for; true when one went in.
    bool want_blank();

    // The drive of the diskette in the drive; null when its path is no directory or image now.
    dos_drive* in_drive() { return diskette(in_); }

    // The paths of a drive variable's value, separated by ":" as in PATH; empty ones are left out.
    static std::vector<std::string> split_list(const std::string& value);

    enum class medium { missing, none, directory, image };
    // What a path stands for now: nothing there, something that is no diskette (`why` says what
    // is wrong with it), a directory, or a file whose first sector is a FAT boot sector.
    static medium medium_of(const std::string& path, std::string& why);

protected:
    // The diskette in the drive writes, and tells its own write protection.
    std::unique_ptr<drive_file> write_file(const drive_path_parts& path, drive_write how) override;
    int new_directory(const drive_path_parts& path) override;
    bool write_protected() override { return false; }

private:
    struct slot {
        std::string path;
        medium kind = medium::missing;
        bool looked = false;  // since the last forget()
        std::unique_ptr<dos_drive> drive;
    };
    dos_drive* diskette(std::size_t i);

    std::vector<slot> slots_;
    std::size_t in_ = 0;
};
