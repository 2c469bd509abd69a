// A drive that is a host directory. Its root may itself be a symlink: switching that link swaps the
// diskette. Below the root no lookup leaves the directory: a symlink is followed only where the
// kernel can resolve it beneath the root (openat2), and only when it stays inside; one that leads
// out is an entry that is not there. Only regular files are opened or listed as files, only
// directories as directories, and nothing opened can block.
//
// What the drive reads of a directory is kept until forget(), so that a copy reads each directory
// once; the drive's own writes keep those listings up to date.
//
// New content is written under a temporary name in the target's directory, beginning with
// PARTIAL_PREFIX (no 8.3 listing can match it), and renamed over the final name once it is whole.
// A temporary left by a run that was killed is removed when a later run reads its directory.
#pragma once

#include "installer/drive.h"

#include <map>
#include <memory>
#include <string>

constexpr char PARTIAL_PREFIX[] = ".orvan-part-";

struct dir_listing;
enum class entry_kind : unsigned char { unknown, file, directory, other };

class dir_drive : public dos_drive {
public:
    explicit dir_drive(std::string root);
    ~dir_drive() override;

    void forget() override;
    bool free_space(dos_disk_free& out) override;
    int attributes(const drive_path_parts& path) override;
    std::unique_ptr<drive_file> open_read(const drive_path_parts& path) override;
    std::string stored_name(const drive_path_parts& path) override;
    bool find(const drive_path_parts& directory, const std::string& pattern, std::vector<std::string>& names) override;
    bool is_blank() override;

    // Symlinks below the root are followed where the kernel resolves paths beneath a directory,
    // and refused where it cannot; tests turn following off to check the refusing walk.
    void follow_links(bool on) { follow_links_ = on; }

protected:
    std::unique_ptr<drive_file> write_file(const drive_path_parts& path, drive_write how) override;
    int new_directory(const drive_path_parts& path) override;
    // A directory on a file system mounted read-only.
    bool write_protected() override;

private:
    std::shared_ptr<dir_listing> root_listing();
    // The directory reached through the first `count` components; null when there is none.
    std::shared_ptr<dir_listing> directory(const drive_path_parts& path, std::size_t count);
    // The directory that holds the file `path` names; null when there is none or the path is the root.
    std::shared_ptr<dir_listing> file_directory(const drive_path_parts& path);
    std::shared_ptr<dir_listing> child(const dir_listing& parent, std::size_t entry);
    entry_kind kind_of(dir_listing& listing, std::size_t entry);
    // The entry the name stands for among those of the kind; -1 when none.
    long lookup(dir_listing& listing, const std::string& name, entry_kind kind);
    // Opens the regular file of the entry for reading; -1 when it is none.
    int open_entry(const dir_listing& listing, std::size_t entry);
    int open_beneath(const std::string& relative, int flags);

    std::string root_;
    bool follow_links_;
    // Listings by their path from the root, real names joined by "/"; the root is "".
    std::map<std::string, std::shared_ptr<dir_listing>> listings_;
};
