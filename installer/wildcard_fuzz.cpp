// The 8.3 rules on any pair of pattern and name: a match needs a name that fits, a fitting name
// matches itself and "*.*", case never matters, and putting "?" for a pattern character never
// loses a match. The pattern is the input up to its first 0 byte, the name the rest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "installer/wildcard.h"
#include "testing/fuzz.h"

using e2e::fuzz_check;

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [pattern, name] = e2e::fuzz_two_texts(data, size);

    const bool fits = dos_name_fits(name);
    const bool match = dos_wildcard_match(pattern, name);
    fuzz_check(!match || fits);
    fuzz_check(dos_wildcard_match("*.*", name) == fits);
    fuzz_check(dos_name_fits(dos_upper(name)) == fits && dos_upper(name).size() == name.size());
    if (fits) {
        fuzz_check(name.size() <= 12 && name[0] != '.');
        fuzz_check(name.find_first_of("*?") == std::string::npos);
        fuzz_check(dos_wildcard_match(name, name));
        fuzz_check(dos_wildcard_match(lower(name), dos_upper(name)));
        fuzz_check(dos_wildcard_match("????????.???", name));
    }
    fuzz_check(dos_wildcard_match(dos_upper(pattern), name) == match);
    fuzz_check(dos_wildcard_match(lower(pattern), lower(name)) == match);
    if (match) {
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] == '.' || pattern[i] == '*')
                continue;
            std::string wider = pattern;
            wider[i] = '?';
            fuzz_check(dos_wildcard_match(wider, name));
        }
    }
    return 0;
}
