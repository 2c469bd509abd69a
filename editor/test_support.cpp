#include "editor/test_support.h"

#include <algorithm>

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

e2e::bytes definition(const std::string& head, const std::vector<e2e::bytes>& groups)
{
    e2e::bytes b = e2e::to_bytes(head);
    for (size_t g = 0; g < 47; ++g) {
        b.push_back(0xFF);
        b.push_back(0x0A);
        if (g < groups.size()) {
            b.insert(b.end(), groups[g].begin(), groups[g].end());
        }
    }
    return b;
}
