// The editor's file services: untranslated bytes, small integer handles, -1 on failure.
#pragma once

#include <cstddef>

class editor_files {
public:
    virtual ~editor_files() = default;

    // Read and write an existing regular file.
    virtual int open_rw(const char* path) = 0;
    // Read an existing regular file.
    virtual int open_read(const char* path) = 0;
    // Create a file where none exists, write-only, readable and writable by all the umask allows.
    virtual int create(const char* path) = 0;
    // Bytes read (0 at the end of the file) or -1.
    virtual long read(int handle, void* buf, std::size_t n) = 0;
    // Bytes stored (possibly fewer than n) or -1.
    virtual long write(int handle, const void* buf, std::size_t n) = 0;
    virtual int close(int handle) = 0;
    virtual int remove(const char* path) = 0;

    // Puts `data` in place of the file at `path` so that the path always names either the old
    // file or the whole new one; keeps the old file's permission bits. 0 or -1 (old file intact).
    virtual int replace(const char* path, const void* data, std::size_t n) = 0;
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
    int replace(const char* path, const void* data, std::size_t n) override;
};

posix_files& posix_files_instance();

// Writes all n bytes, retrying short writes; 0 or -1.
int write_all(editor_files& files, int handle, const void* data, std::size_t n);
