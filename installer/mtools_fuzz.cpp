// mtools' output carries names and sizes from the image, which may be anything. The input is an mdir
// listing, a 0 byte, then the mattrib lines for it; its first 512 bytes also stand for a boot sector,
// and the whole for the free-space line and a cluster chain. Whatever the parsers accept must hold
// only names that may go back to mtools, in upper case, and never more entries than lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "installer/mtools.h"
#include "installer/wildcard.h"
#include "testing/fuzz.h"

using e2e::fuzz_check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto [listing, attributes] = e2e::fuzz_two_texts(data, size);

    std::vector<mtools_listed> listed;
    std::string why;
    const int rc = mtools_parse_listing(listing, "::/", listed, why);
    fuzz_check(rc == MTOOLS_OK || !why.empty());
    fuzz_check(rc == MTOOLS_OK || listed.empty());
    std::size_t lines = 0;
    for (char c : listing)
        lines += c == '\n';
    fuzz_check(listed.size() <= lines + 1);
    for (const mtools_listed& l : listed) {
        fuzz_check(l.usable == !l.entry.name.empty());
        if (l.usable)
            fuzz_check(mtools_name_ok(l.entry.name) && dos_upper(l.entry.name) == l.entry.name);
    }
    if (rc == MTOOLS_OK)
        mtools_parse_attributes(attributes, listed, why);

    std::string sector = input.substr(0, 512);
    sector.resize(512, '\0');
    mtools_geometry g;
    if (mtools_parse_boot_sector(reinterpret_cast<const unsigned char*>(sector.data()), sector.size(),
                                 static_cast<std::uint64_t>(size) << 20, g, why) == MTOOLS_OK) {
        fuzz_check(g.fat_bits == 12 || g.fat_bits == 16 || g.fat_bits == 32);
        fuzz_check(g.cluster_count > 0 && g.sectors_per_cluster > 0 && g.bytes_per_sector >= 512);
    }
    std::uint64_t n = 0;
    mtools_parse_free_bytes(input, n);
    mtools_parse_chain(input, n);
    return 0;
}
