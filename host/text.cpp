// UTF-8, strictly, and the filter that shows outside text on a terminal.
#include "host/text.h"

namespace {

// What may follow each lead byte as the second byte: the narrower ranges rule out overlong forms,
// surrogates and values above U+10FFFF; every later byte is 0x80 to 0xBF.
struct lead_form {
    unsigned char first, last;  // lead bytes
    unsigned char length;
    unsigned char low, high;  // the second byte
    unsigned char bits;       // the lead byte's share of the value
};

// clang-format off
const lead_form lead_forms[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF, 0x1F},
    {0xE0, 0xE0, 3, 0xA0, 0xBF, 0x0F},
    {0xE1, 0xEC, 3, 0x80, 0xBF, 0x0F},
    {0xED, 0xED, 3, 0x80, 0x9F, 0x0F},
    {0xEE, 0xEF, 3, 0x80, 0xBF, 0x0F},
    {0xF0, 0xF0, 4, 0x90, 0xBF, 0x07},
    {0xF1, 0xF3, 4, 0x80, 0xBF, 0x07},
    {0xF4, 0xF4, 4, 0x80, 0x8F, 0x07},
};
// clang-format on

const lead_form* form_of(unsigned char lead)
{
    for (const lead_form& f : lead_forms)
        if (lead >= f.first && lead <= f.last)
            return &f;
    return nullptr;
}

// C1 controls, U+0080 to U+009F: a terminal acts on them as on Esc sequences.
bool is_c1_control(char32_t c) { return c >= 0x80 && c <= 0x9F; }

}  // namespace

std::size_t host_utf8_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    const lead_form* f = form_of(lead);
    return f == nullptr ? 0 : f->length;
}

std::size_t host_utf8_decode(const unsigned char* p, std::size_t n, char32_t& c)
{
    if (n == 0)
        return 0;
    if (p[0] < 0x80) {
        c = p[0];
        return 1;
    }
    const lead_form* f = form_of(p[0]);
    if (f == nullptr || n < f->length || p[1] < f->low || p[1] > f->high)
        return 0;
    char32_t value = p[0] & f->bits;
    for (std::size_t k = 1; k < f->length; ++k) {
        if (!host_utf8_continuation(p[k]))
            return 0;
        value = (value << 6) | (p[k] & 0x3F);
    }
    c = value;
    return f->length;
}

void host_utf8_append(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    const int more = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    static const unsigned char lead[] = {0, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(lead[more] | (c >> (6 * more)));
    for (int k = more - 1; k >= 0; --k)
        out += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
}

std::size_t host_shown_text(const char* text, std::size_t n, char* out, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t len = 0;
    for (std::size_t i = 0; i < n;) {
        char32_t c = 0;
        std::size_t take = host_utf8_decode(p + i, n - i, c);
        if (take != 0 && (c < 0x20 || c == 0x7F || is_c1_control(c)))
            take = 0;
        const std::size_t need = take == 0 ? 4 : take;
        if (len + need >= size)
            break;
        if (take == 0) {
            out[len++] = '\\';
            out[len++] = 'x';
            out[len++] = "0123456789ABCDEF"[p[i] >> 4];
            out[len++] = "0123456789ABCDEF"[p[i] & 0xF];
            take = 1;
        } else {
            for (std::size_t k = 0; k < take; ++k)
                out[len++] = static_cast<char>(p[i + k]);
        }
        i += take;
    }
    out[len] = '\0';
    return len;
}

std::string host_shown_text(std::string_view text)
{
    std::string out(text.size() * 4 + 1, '\0');
    out.resize(host_shown_text(text.data(), text.size(), out.data(), out.size()));
    return out;
}
