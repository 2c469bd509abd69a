// DOS wildcards on 8.3 names: both sides padded to name and extension, * filling the rest of its
// part with ?, letter case ignored, and a character DOS refuses making no name.
#include "installer/wildcard.h"

#include <cstring>

namespace {

bool refused_char(unsigned char c, bool pattern)
{
    if (c < 0x20 || c == 0x7F)
        return true;
    if (!pattern && (c == '*' || c == '?'))
        return true;
    // The dot is not listed because to_padded has split the text at it, and strchr would also find
    // the terminator had 0 not been turned away above.
    return std::strchr(" \"+,/:;<=>[\\]|", c) != nullptr;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Fills the 11-character padded form (8 name, 3 extension). False when the text is no 8.3 name.
bool to_padded(const std::string& text, bool pattern, char out[11])
{
    std::memset(out, ' ', 11);
    std::size_t dot = text.find('.');
    std::string base = text.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    // An empty extension passes, so README. and README get the same form.
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
        return false;
    auto fill = [&](const std::string& part, char* dst, std::size_t width) {
        for (std::size_t i = 0; i < part.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(part[i]);
            if (refused_char(c, pattern))
                return false;
            if (c == '*') {
                // What follows the star in its part is not read: ab*c gives AB and six question
                // marks.
                for (std::size_t j = i; j < width; ++j)
                    dst[j] = '?';
                return true;
            }
            dst[i] = upper(part[i]);
        }
        return true;
    };
    return fill(base, out, 8) && fill(ext, out + 8, 3);
}

}  // namespace

bool dos_name_fits(const std::string& name)
{
    char padded[11];
    return to_padded(name, false, padded);
}

bool dos_wildcard_match(const std::string& pattern, const std::string& name)
{
    char p[11];
    char n[11];
    if (!to_padded(pattern, true, p) || !to_padded(name, false, n))
        return false;
    for (int i = 0; i < 11; ++i)
        if (p[i] != '?' && p[i] != n[i])
            return false;
    return true;
}

std::string dos_upper(const std::string& name)
{
    std::string out = name;
    for (char& c : out)
        c = upper(c);
    return out;
}
