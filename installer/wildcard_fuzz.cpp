// The 8.3 rules on any pair of pattern and name: a match needs a name that fits, a fitting name
// matches itself and "*.*", case never matters, and putting "?" for a pattern character never
// loses a match. The pattern is the input up to its first 0 byte, the name the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "installer/wildcard.h"

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    const std::string pattern = input.substr(0, cut);
    const std::string name = cut == std::string::npos ? std::string() : input.substr(cut + 1);

    const bool fits = dos_name_fits(name);
    const bool match = dos_wildcard_match(pattern, name);
    check(!match || fits);
    check(dos_wildcard_match("*.*", name) == fits);
    check(dos_name_fits(dos_upper(name)) == fits && dos_upper(name).size() == name.size());
    if (fits) {
        check(name.size() <= 12 && name[0] != '.');
        check(name.find_first_of("*?") == std::string::npos);
        check(dos_wildcard_match(name, name));
        check(dos_wildcard_match(lower(name), dos_upper(name)));
        check(dos_wildcard_match("????????.???", name));
    }
    check(dos_wildcard_match(dos_upper(pattern), name) == match);
    check(dos_wildcard_match(lower(pattern), lower(name)) == match);
    if (match) {
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] == '.' || pattern[i] == '*')
                continue;
            std::string wider = pattern;
            wider[i] = '?';
            check(dos_wildcard_match(wider, name));
        }
    }
    return 0;
}
