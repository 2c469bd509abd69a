// The DOS services on a POSIX host. Each drive letter stands for a host directory (its root);
// paths use "\" and every component is found without regard to case, as DOS finds it.
#pragma once

#include "installer/dos.h"

#include <array>
#include <string>
#include <vector>

// Host directory of each drive letter, A to Z; an empty one is not mapped.
struct drive_map {
    std::array<std::string, 26> root;
};

// The map from ORVAN_DRIVE_A to ORVAN_DRIVE_Z; unset and empty variables leave a letter unmapped.
drive_map drive_map_from_environment();

class posix_dos : public dos_services {
public:
    explicit posix_dos(const drive_map& drives);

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
    int remove(const std::string& path) override;
    int copy_data(int in, int out, unsigned char* buffer, std::size_t size) override;

    int get_attributes(const std::string& path) override;
    int make_directory(const std::string& path) override;
    bool same_file(const std::string& a, const std::string& b) override;
    std::string stored_name(const std::string& path) override;

    bool find_first(const std::string& pattern, std::string& name) override;
    bool find_next(std::string& name) override;

    int video_mode() override;

    // The host path a DOS path stands for; false when it is on no mapped drive or malformed
    // ("." and ".." components, a "/" inside a component).
    bool host_path(const std::string& dos_path, std::string& out) const;

    // Points a drive letter (0 = A) at another host directory: a diskette change.
    void map_drive(int drive, const std::string& root) { drives_.root[drive] = root; }

private:
    bool split(const std::string& dos_path, int& drive, std::vector<std::string>& parts) const;

    drive_map drives_;
    int current_ = -1;
    std::array<std::vector<std::string>, 26> directory_;
    std::vector<std::string> found_;
    std::size_t next_found_ = 0;
};

// The entry of host directory `dir` that DOS would take for `name`: an exact match first, else the
// first of the case-insensitive matches in byte order. Empty when none.
std::string find_entry_ignoring_case(const std::string& dir, const std::string& name);

// The drive (0 = A) whose directory holds `cwd`: the deepest, on a tie the lowest letter; -1 if none.
int drive_holding(const drive_map& drives, const std::string& cwd);

// 7 for a terminal without colours, else 3; see the rule in dos_posix.cpp.
int video_mode_for_term(const char* term);
