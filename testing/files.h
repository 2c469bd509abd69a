// Files for tests: a temporary directory that goes with everything in it, and whole files read
// and written at once, as text or as bytes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// A fresh directory under $TMPDIR (else /tmp), named by its real path so that it compares equal
// with what the kernel reports (realpath, /proc/self/fd); removed with its contents at the end.
class temp_dir {
public:
    explicit temp_dir(const std::string& prefix = "orvan-test");
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The names in the directory, sorted.
    std::vector<std::string> names() const;

private:
    std::string path_;
};

using bytes = std::vector<unsigned char>;

// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
bytes read_bytes(const std::filesystem::path& path);
// Replaces the file's contents, making the directories above it as needed; false when the file
// could not be written whole.
bool write_file(const std::filesystem::path& path, const std::string& contents);
bool write_bytes(const std::filesystem::path& path, const bytes& contents);
bool file_exists(const std::filesystem::path& path);
bytes to_bytes(const std::string& text);

// Bytes as readable text for a failure message: control bytes as \xNN, a line end as \n and a
// real line break.
std::string escaped(const std::string& s);

}  // namespace e2e
