// The DOS services on a POSIX host. Each drive letter is routed to a changer (drive_changer.h) of
// the diskettes its mapped value lists: each a host directory, the drive's root (drive_dir.h), or
// a FAT image file (drive_image.h). This layer splits DOS paths, keeps each drive's current
// directory and the table of open handles. Paths use "\" and every component is found without
// regard to case, as DOS finds it.
#pragma once

#include "installer/drive_changer.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

// Host path of each drive letter, A to Z, or a list of them separated by ":"; an empty one is not
// mapped.
struct drive_map {
    std::array<std::string, 26> root;
};

// The map from ORVAN_DRIVE_A to ORVAN_DRIVE_Z; unset and empty variables leave a letter unmapped.
drive_map drive_map_from_environment();

// One line for each mapped letter whose path cannot serve as a drive now, and for each diskette of
// a list that cannot or does not exist yet, saying why; each begins with `program` and ": ".
std::vector<std::string> drive_map_problems(const drive_map& drives, const std::string& program);

class posix_dos : public dos_services {
public:
    explicit posix_dos(const drive_map& drives);
    ~posix_dos() override;

    int current_drive() override;
    int select_disk(int drive) override;
    bool disk_free(int drive_number, dos_disk_free& out) override;
    int change_directory(const std::string& path) override;

    int open(const std::string& path, int mode) override;
    int create(const std::string& path) override;
    long read(int handle, void* buffer, std::size_t count) override;
    long write(int handle, const void* buffer, std::size_t count) override;
    long seek(int handle, long offset, int origin) override;
    int close(int handle) override;
    int abandon(int handle) override;
    int copy_data(int in, int out, unsigned char* buffer, std::size_t size) override;

    int get_attributes(const std::string& path) override;
    int make_directory(const std::string& path) override;
    std::string stored_name(const std::string& path) override;

    bool find_first(const std::string& pattern, std::string& name) override;
    bool find_next(std::string& name) override;

    int extended_error() override { return error_; }
    void forget() override;
    void diskette_wanted(const std::string& probe) override;
    bool blank_diskette_wanted(int drive) override;

    int video_mode() override;

    // Points a drive letter (0 = A) at another host path: a diskette change.
    void map_drive(int drive, const std::string& root);
    // What a letter (0 = A) is routed to; null when it is not mapped.
    changer_drive* drive(int letter) { return drives_[letter].get(); }

private:
    // The drive and the components of a DOS path; false (errno ENOENT) when it is on no mapped
    // drive or malformed ("." and ".." components, a "/" inside a component).
    bool split(const std::string& dos_path, int& drive, drive_path_parts& parts) const;
    // A handle on the host's null device, for DOS's NUL.
    int open_nul(int flags);
    int add_file(std::unique_ptr<drive_file> file);
    drive_file* file(int handle);
    // Notes why the request failed (errno) and returns -1.
    int failed();

    drive_map map_;
    std::array<std::unique_ptr<changer_drive>, 26> drives_;
    int current_ = -1;
    std::array<drive_path_parts, 26> directory_;
    std::vector<std::unique_ptr<drive_file>> files_;  // handle FIRST_HANDLE + index
    std::vector<std::string> found_;
    std::size_t next_found_ = 0;
    int error_ = 0;
};

// The drive (0 = A) whose directory holds `cwd`: the deepest, on a tie the lowest letter; -1 if none.
// Of a list, the first diskette is the one in the drive.
int drive_holding(const drive_map& drives, const std::string& cwd);

// 7 for a terminal without colours, else 3; see the rule in dos_posix.cpp.
int video_mode_for_term(const char* term);
