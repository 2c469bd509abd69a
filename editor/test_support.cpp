/*
 * Gives tests a scope without root rights, a process-wide list of reported texts, and file writes
 * that stop storing once a byte budget is spent.
 */
#include "editor/test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {
constexpr uid_t NOBODY = 65534;
}  // namespace

unprivileged::unprivileged()
{
    if (::geteuid() != 0) {
        return;
    }
    // The group goes first, since changing it needs the root identity that the second call gives
    // up.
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

void record_report(const char* text) { reported().emplace_back(text); }

long failing_files::write(int handle, const void* buf, std::size_t n)
{
    if (left_ <= 0 && n > 0) {
        return how_ == failure::error ? -1 : 0;
    }
    // With 5 bytes left, a write of 8 is cut to 5.
    const std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(left_));
    const long put = posix_files::write(handle, buf, take);
    if (put > 0) {
        left_ -= put;
    }
    return put;
}
