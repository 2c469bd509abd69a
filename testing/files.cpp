// Temporary directories that go with what they hold, and whole files read and written at once.
#include "testing/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace e2e {

// Makes and removes temporary directories and moves whole files between disk and memory. The
// constructor has mkdtemp create the directory, throws when that fails, and keeps the resolved
// path for the other members. Files go through read_file and write_file in binary mode, so no line
// end changes; the byte variants only convert.
temp_dir::temp_dir(const std::string& prefix)
{
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp " + templ + ": " + std::strerror(errno));
    char real[PATH_MAX];
    path_ = ::realpath(templ.c_str(), real) != nullptr ? real : templ;
}

temp_dir::~temp_dir()
{
    // With an error code a failed removal is ignored; an exception leaving a destructor would end
    // the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<std::string> temp_dir::names() const
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(path_, ec))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bytes read_bytes(const fs::path& path) { return to_bytes(read_file(path)); }

bool write_file(const fs::path& path, const std::string& contents)
{
    std::error_code ec;
    // An error here isn't looked at, since the open below then fails and the result is false.
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // Without the flush, a write that fails only when the buffer goes out would pass as success.
    return static_cast<bool>(out.flush());
}

bool write_bytes(const fs::path& path, const bytes& contents)
{
    return write_file(path, std::string(contents.begin(), contents.end()));
}

bool file_exists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

bytes to_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

std::string escaped(const std::string& s)
{
    std::string out;
    // Unsigned, so that bytes from 128 up don't turn negative and count as control bytes.
    for (unsigned char c : s) {
        if (c == '\n') {
            out += "\\n\n";
        } else if (c == '\\') {
            // Doubled, so that a backslash in the text can't be taken for the start of an escape.
            out += "\\\\";
        } else if (c < 32 || c == 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace e2e
