// A printer definition's bytes: the head, then 47 groups, each begun by FF 0A.
#include "testing/definitions.h"

namespace e2e {

bytes definition(const std::string& head, const std::vector<bytes>& groups)
{
    constexpr std::size_t GROUPS = 47;
    bytes b = to_bytes(head);
    for (std::size_t g = 0; g < GROUPS; ++g) {
        b.push_back(0xFF);
        b.push_back(0x0A);
        if (g < groups.size())
            b.insert(b.end(), groups[g].begin(), groups[g].end());
    }
    return b;
}

}  // namespace e2e
