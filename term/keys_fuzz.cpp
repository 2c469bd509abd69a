// Terminal input with pauses, fed to the key decoder as a program feeds it: every key it gives is
// well formed, it never asks to be asked again at once, and what it has started always settles.
//
// The first byte shapes the run: bit 0 UTF-8 on, bit 1 the program's own sequences added (an
// xterm-like entry and Ctrl-C as F10), bit 2 how the rest is read:
//
// - raw (bit 2 clear): bytes, where FE g is a pause of g ms before the next byte and FF b the byte
//   b. The same input fed again with every pause shorter than the Esc delay taken out, in bigger
//   writes, must give the same keys: a sequence split across writes decodes as if whole. A byte
//   from 0x80 up never completes a printable ASCII key (no overlong form is taken for one).
// - made (bit 2 set): the input builds a row of typed characters, escape sequences of every kind
//   (CSI, strings, mouse reports, SS3, table keys), sequences cut short and left for longer than
//   the delay, and splits inside them. The typed characters that come out must be exactly the
//   typed characters that went in: no byte of a sequence is ever typed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "term/keys.h"
#include "testing/fuzz.h"

using e2e::fuzz_check;

namespace {

struct timed_byte {
    std::int64_t at;
    unsigned char byte;
};

constexpr std::int64_t START_MS = 1000;

// A key the table, Alt or the additions below can give, or a character byte.
bool well_formed(int key)
{
    static const std::set<int> extended = [] {
        std::set<int> s = {TERM_KEY_CTRL_2};
        for (std::size_t i = 0; i < term_key_table_size; ++i)
            if (term_key_table[i].key >= TERM_EXTENDED)
                s.insert(term_key_table[i].key);
        for (int c = 0; c < 128; ++c)
            if (int k = term_alt_key(c))
                s.insert(k);
        return s;
    }();
    return (key >= 1 && key <= 0xFF) || extended.count(key) == 1;
}

void configure(term_decoder& d, std::uint8_t flags)
{
    term_decoder_use_utf8(d, (flags & 1) != 0);
    if (flags & 2) {
        for (const char* s : {"\033[1;5C", "\033Ox", "\033\t", "\033[3$"})
            fuzz_check(term_decoder_add(d, s, TERM_KEY_RIGHT));
        fuzz_check(term_decoder_add(d, "\x03", TERM_KEY_F10));
    }
}

// Feeds the bytes as a program does, `chunked`: the bytes of one moment in one write. Between
// writes it asks for keys, and again whenever told to, up to the next write.
std::vector<int> run(std::uint8_t flags, const std::vector<timed_byte>& input, bool chunked, bool check_high_bytes)
{
    term_decoder d;
    configure(d, flags);
    std::vector<int> keys;
    std::int64_t now = START_MS;
    auto ask_until = [&](std::int64_t until) {
        // Each answer takes a key, or moves the time on: a bounded number of turns.
        for (std::size_t turns = 0;; ++turns) {
            fuzz_check(turns <= 4 * input.size() + 8);
            const term_key_answer a = term_decoder_next(d, now);
            if (a.key != TERM_NO_KEY) {
                fuzz_check(well_formed(a.key));
                keys.push_back(a.key);
            } else if (a.ask_again_at != TERM_NO_DEADLINE && a.ask_again_at <= until) {
                fuzz_check(a.ask_again_at > now);
                now = a.ask_again_at;
            } else {
                fuzz_check(a.ask_again_at == TERM_NO_DEADLINE || a.ask_again_at > now);
                return;
            }
        }
    };
    std::size_t i = 0;
    while (i < input.size()) {
        std::size_t end = i + 1;
        while (chunked && end < input.size() && input[end].at == input[i].at)
            ++end;
        ask_until(input[i].at);
        now = input[i].at;
        std::vector<unsigned char> bytes;
        for (std::size_t k = i; k < end; ++k)
            bytes.push_back(input[k].byte);
        const std::size_t before = keys.size();
        term_decoder_feed(d, bytes.data(), bytes.size(), now);
        ask_until(now);
        for (std::size_t k = before; check_high_bytes && bytes[0] >= 0x80 && k < keys.size(); ++k)
            fuzz_check(keys[k] < 0x20 || keys[k] > 0x7E);
        i = end;
    }
    ask_until(std::numeric_limits<std::int64_t>::max());
    return keys;
}

void raw_input(std::uint8_t flags, const std::uint8_t* data, std::size_t size)
{
    std::vector<timed_byte> timed, merged;
    std::int64_t t = START_MS, t_merged = START_MS;
    std::int64_t gap = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFE && i + 1 < size) {
            gap += data[++i];
            continue;
        }
        if (data[i] == 0xFF && i + 1 < size)
            ++i;
        t += gap;
        if (gap >= TERM_ESCAPE_DELAY_MS)
            t_merged += gap;
        gap = 0;
        timed.push_back({t, data[i]});
        merged.push_back({t_merged, data[i]});
    }
    const std::vector<int> apart = run(flags, timed, false, true);
    fuzz_check(run(flags, merged, true, false) == apart);
}

// ---- made input -------------------------------------------------------------------------------

// The keys the table gives as characters; typed characters in made input avoid them.
bool table_character(int c)
{
    for (std::size_t i = 0; i < term_key_table_size; ++i)
        if (term_key_table[i].key == c)
            return true;
    return false;
}

struct maker {
    maker(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}

    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::int64_t now = START_MS;
    std::vector<timed_byte> input;
    std::string typed;

    bool more() const { return pos < size; }
    unsigned char next() { return pos < size ? data[pos++] : 0; }
    unsigned char in_range(unsigned char low, unsigned char high)
    {
        return static_cast<unsigned char>(low + next() % (high - low + 1));
    }

    // A sequence, split once with a pause shorter than the delay; `cut` leaves it unfinished for
    // longer than the delay.
    void sequence(const std::string& bytes, bool cut)
    {
        const std::size_t split = next() % (bytes.size() + 1);
        const std::size_t end = cut ? 1 + next() % bytes.size() : bytes.size();
        for (std::size_t i = 0; i < end; ++i) {
            if (i == split)
                now += next() % TERM_ESCAPE_DELAY_MS;
            input.push_back({now, static_cast<unsigned char>(bytes[i])});
        }
        if (cut)
            now += TERM_ESCAPE_DELAY_MS + next();
    }

    std::string parameters(const char* allowed)
    {
        std::string p;
        const std::size_t n = std::strlen(allowed);
        for (int k = next() % 24; k > 0; --k)
            p += allowed[next() % n];
        return p;
    }

    void item()
    {
        const bool cut = (next() & 0x80) != 0;
        switch (next() % 8) {
        case 0: {
            int c;
            do
                c = in_range(0x20, 0x7E);
            while (table_character(c));
            typed += static_cast<char>(c);
            input.push_back({now, static_cast<unsigned char>(c)});
            break;
        }
        case 1: {
            // Any parameters and intermediates (but not rxvt's $ after digits), any final byte;
            // Esc [ [ and Esc [ M alone are the Linux console's and the X10 mouse's.
            std::string s = "\033[" + parameters("0123456789;:<=>? !\"#%&'()*+,-./");
            char final = static_cast<char>(in_range(0x40, 0x7E));
            if (s.size() == 2 && (final == '[' || final == 'M'))
                final = '~';
            sequence(s + final, cut);
            break;
        }
        case 2: {
            std::string s = "\033";
            s += "]PX^_"[next() % 5];
            for (int k = next(); k > 0; --k) {
                const unsigned char c = next();
                s += static_cast<char>(c < 0x20 || c == 0x7F ? 'x' : c);
            }
            sequence(s + ((next() & 1) ? "\007" : "\033\\"), cut);
            break;
        }
        case 3: {
            std::string s = "\033[M";
            for (int k = 0; k < 3; ++k)
                s += static_cast<char>(in_range(0x20, 0xFF));
            sequence(s, cut);
            break;
        }
        case 4:
            sequence("\033[<" + parameters("0123456789;") + ((next() & 1) ? "M" : "m"), cut);
            break;
        case 5:
            sequence("\033O" + parameters("0123456789;") + static_cast<char>(in_range(0x40, 0x7E)), cut);
            break;
        case 6:
            sequence(term_key_table[next() % term_key_table_size].bytes, cut);
            break;
        default:
            now += next();
            break;
        }
    }
};

void made_input(std::uint8_t flags, const std::uint8_t* data, std::size_t size)
{
    maker m(data, size);
    while (m.more())
        m.item();
    std::string out;
    for (int key : run(flags & 3, m.input, true, false))
        if (key >= 0x20 && key <= 0x7E && !table_character(key))
            out += static_cast<char>(key);
    fuzz_check(out == m.typed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 4)
        made_input(data[0], data + 1, size - 1);
    else
        raw_input(data[0], data + 1, size - 1);
    return 0;
}
