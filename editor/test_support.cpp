#include "editor/test_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

temp_dir::temp_dir()
{
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr ? base : "/tmp") + "/editor-test-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = templ;
}

temp_dir::~temp_dir()
{
    for (const std::string& n : names()) {
        ::unlink(file(n).c_str());
    }
    ::rmdir(path_.c_str());
}

std::vector<std::string> temp_dir::names() const
{
    std::vector<std::string> out;
    if (DIR* d = ::opendir(path_.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") {
                out.push_back(n);
            }
        }
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

bytes read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const bytes& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bool file_exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bytes to_bytes(const std::string& text)
{
    return bytes(text.begin(), text.end());
}

namespace {
constexpr uid_t NOBODY = 65534;
}  // namespace

unprivileged::unprivileged()
{
    if (::geteuid() != 0) {
        return;
    }
    if (::setegid(NOBODY) != 0 || ::seteuid(NOBODY) != 0) {
        throw std::runtime_error("cannot run as nobody");
    }
    dropped_ = true;
}

unprivileged::~unprivileged()
{
    if (dropped_ && (::seteuid(0) != 0 || ::setegid(0) != 0)) {
        std::abort();  // the other tests must not run as nobody
    }
}

std::vector<std::string>& reported()
{
    static std::vector<std::string> texts;
    return texts;
}

void record_report(const char* text)
{
    reported().emplace_back(text);
}

long failing_files::write(int handle, const void* buf, std::size_t n)
{
    if (left_ <= 0 && n > 0) {
        return how_ == failure::error ? -1 : 0;
    }
    const std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(left_));
    const long put = posix_files::write(handle, buf, take);
    if (put > 0) {
        left_ -= put;
    }
    return put;
}

bytes definition(const std::string& head, const std::vector<bytes>& groups)
{
    bytes b = to_bytes(head);
    for (size_t g = 0; g < 47; ++g) {
        b.push_back(0xFF);
        b.push_back(0x0A);
        if (g < groups.size()) {
            b.insert(b.end(), groups[g].begin(), groups[g].end());
        }
    }
    return b;
}
