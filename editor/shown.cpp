#include "editor/shown.h"

namespace {

// The length of the UTF-8 character at `p` (at most `n` bytes there) when it is well formed and
// no control character (U+0080 to U+009F); 0 otherwise.
std::size_t character_length(const unsigned char* p, std::size_t n)
{
    const unsigned char lead = p[0];
    std::size_t len = 0;
    unsigned char low = 0x80;   // the range of the second byte, which rules out overlong forms,
    unsigned char high = 0xBF;  // surrogates and code points above U+10FFFF
    if (lead == 0xC2) {
        len = 2;
        low = 0xA0;  // U+0080 to U+009F are the C1 controls
    } else if (lead >= 0xC3 && lead <= 0xDF) {
        len = 2;
    } else if (lead == 0xE0) {
        len = 3;
        low = 0xA0;
    } else if (lead == 0xED) {
        len = 3;
        high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        len = 3;
    } else if (lead == 0xF0) {
        len = 4;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        len = 4;
    } else if (lead == 0xF4) {
        len = 4;
        high = 0x8F;
    }
    if (len == 0 || n < len || p[1] < low || p[1] > high) {
        return 0;
    }
    for (std::size_t k = 2; k < len; ++k) {
        if (p[k] < 0x80 || p[k] > 0xBF) {
            return 0;
        }
    }
    return len;
}

}  // namespace

std::size_t shown_text(const char* text, std::size_t n, char* out, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t len = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t take = p[i] >= 0x20 && p[i] < 0x7F ? 1 : character_length(p + i, n - i);
        const std::size_t need = take == 0 ? 4 : take;
        if (len + need >= size) {
            break;
        }
        if (take == 0) {
            out[len++] = '\\';
            out[len++] = 'x';
            out[len++] = "0123456789ABCDEF"[p[i] >> 4];
            out[len++] = "0123456789ABCDEF"[p[i] & 0xF];
            take = 1;
        } else {
            for (std::size_t k = 0; k < take; ++k) {
                out[len++] = static_cast<char>(p[i + k]);
            }
        }
        i += take;
    }
    out[len] = '\0';
    return len;
}

std::string shown_text(std::string_view text)
{
    std::string out(text.size() * 4 + 1, '\0');
    out.resize(shown_text(text.data(), text.size(), out.data(), out.size()));
    return out;
}
