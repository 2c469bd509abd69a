// The editor's file services: untranslated bytes, small integer handles, -1 on failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Why a file cannot be saved under a name (save_check).
constexpr int SAVE_OK = 0;
constexpr int SAVE_NO_DIRECTORY = 1;   // the directory does not exist
constexpr int SAVE_NO_PERMISSION = 2;  // the file or its directory may not be written
constexpr int SAVE_NOT_A_FILE = 3;     // the name is a directory, a pipe, a device, a link loop

class editor_files {
public:
    virtual ~editor_files() = default;

    // Read and write an existing regular file.
    virtual int open_rw(const char* path) = 0;
    // Read an existing regular file that may not be written.
    virtual int open_read(const char* path) = 0;
    // Create a file where none exists, write-only, readable and writable by all the umask allows.
    virtual int create(const char* path) = 0;
    // Bytes read (0 at the end of the file) or -1.
    virtual long read(int handle, void* buf, std::size_t n) = 0;
    // Bytes stored (possibly fewer than n) or -1.
    virtual long write(int handle, const void* buf, std::size_t n) = 0;
    virtual int close(int handle) = 0;
    virtual int remove(const char* path) = 0;
    // Whether anything at all stands at `path`.
    virtual bool exists(const char* path) = 0;

    // Puts `data` in place of the file at `path` so that the file is always either the old one or
    // the whole new one, and is still the file the user had: a link is followed to its target,
    // a file with other hard links keeps them, owner, group and permission bits stay. 0 or -1
    // (old file intact).
    virtual int replace(const char* path, const void* data, std::size_t n) = 0;
    // Whether replace can work for `path`: SAVE_OK or the reason why not.
    virtual int save_check(const char* path) = 0;
    // Clears what interrupted saves of the file at `path` left beside it: a half-written new file
    // goes; a copy of the old bytes kept while the file was written in place is put back. Only
    // what this user left there for this file is touched (a shared directory may hold files of
    // those names that others made).
    virtual void sweep(const char* path) = 0;
    // Clears what interrupted writes of the numbered files of `name` (files_put_numbered) left
    // beside it, under the same rule: a temporary with bytes takes the next free numbered name,
    // an empty one goes.
    virtual void sweep_numbered(const char* name) = 0;
};

// The real files of this machine.
class posix_files : public editor_files {
public:
    int open_rw(const char* path) override;
    int open_read(const char* path) override;
    int create(const char* path) override;
    long read(int handle, void* buf, std::size_t n) override;
    long write(int handle, const void* buf, std::size_t n) override;
    int close(int handle) override;
    int remove(const char* path) override;
    bool exists(const char* path) override;
    int replace(const char* path, const void* data, std::size_t n) override;
    int save_check(const char* path) override;
    void sweep(const char* path) override;
    void sweep_numbered(const char* name) override;
};

posix_files& posix_files_instance();

// Writes all n bytes, retrying short writes; 0 or -1.
int write_all(editor_files& files, int handle, const void* data, std::size_t n);

// The mark that ends the copy of a file's old bytes, kept beside it while it is rewritten in place
// (.NAME.pdefedit-old.XXXXXX): it names the file (device and inode) and the number of old bytes
// before it. Only a copy whose mark names the file is put back.
struct files_old_copy_mark {
    char magic[8];
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t length;
};
files_old_copy_mark files_mark_for(const struct stat& target, std::uint64_t length);

// ---- Writing from a signal handler ----------------------------------------------------------
// Only async-signal-safe calls, no allocation: the names are prepared before.

// The temporary name a save of `path` writes first: in `out` (`size` bytes), made from `path`
// and `tag` (six characters that make it unique). False when it does not fit.
bool files_temporary_name(const char* path, const char* tag, char* out, std::size_t size);
// The directory part of `path` ("." for a bare name) into `out`; false when it does not fit.
bool files_directory_of(const char* path, char* out, std::size_t size);
// The numbered names of `name`: `number` 0 is `name` itself, 1 to 9 add ".1" to ".9". False when
// the number is out of that range or the name does not fit.
bool files_numbered_name(const char* name, int number, char* out, std::size_t size);
// Writes `data` to `temp` (a name that must be free), syncs it and gives it the first numbered
// name of `name` that is free, never one that is taken (two runs that end at once get one each);
// when all ten are taken, the last is written again. Then syncs `directory`. The file gets `mode`
// and its name goes into `given` (`size` bytes). 0 or -1 (nothing left behind).
int files_put_numbered(const char* temp, const char* name, const char* directory, const void* data, std::size_t n,
                       mode_t mode, char* given, std::size_t size);
