// Any terminal input must decode to well-formed console keys: one character byte that is not 0,
// or 0 and a known scan code. Read-ahead handed back must be the last value taken, so the caller
// can push it back and nothing is lost or made up.
//
// The first input byte chooses UTF-8 decoding (bit 0). In the rest, 0xFE k stands for the curses
// code 0x100 + k (a key curses decoded itself), 0xFF k for the byte k; other bytes are themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "screen/terminal/keymap.h"

namespace {

std::vector<int> input_values(const std::uint8_t* data, std::size_t size)
{
    std::vector<int> values;
    for (std::size_t i = 0; i < size; ++i) {
        if ((data[i] == 0xFE || data[i] == 0xFF) && i + 1 < size) {
            values.push_back(data[i] == 0xFE ? 0x100 + data[i + 1] : data[i + 1]);
            ++i;
        } else {
            values.push_back(data[i]);
        }
    }
    return values;
}

const std::set<int>& known_scan_codes()
{
    static const std::set<int> codes = [] {
        std::set<int> s = {3, 15, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83, 133, 134};
        for (int f = 59; f <= 68; ++f)
            s.insert(f);
        for (int c = 0; c < 256; ++c)
            if (int scan = alt_scan_code(c))
                s.insert(scan);
        return s;
    }();
    return codes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool utf8 = (data[0] & 1) != 0;
    const std::vector<int> values = input_values(data + 1, size - 1);
    std::size_t pos = 0;
    int pushed_back = ERR;
    while (pos < values.size() || pushed_back != ERR) {
        int first;
        if (pushed_back != ERR) {
            first = pushed_back;
            pushed_back = ERR;
        } else {
            first = values[pos++];
        }
        int taken = 0;
        int last_taken = ERR;
        auto next = [&]() -> int {
            if (pos >= values.size())
                return ERR;
            ++taken;
            last_taken = values[pos++];
            return last_taken;
        };
        const console_key k = decode_input(first, next, utf8);
        if (k.count == 1 && k.bytes[0] == 0)
            std::abort();  // a lone 0 would start an extended key
        if (k.count == 2 && (k.bytes[0] != 0 || known_scan_codes().count(k.bytes[1]) == 0))
            std::abort();
        if (k.count < 0 || k.count > 2)
            std::abort();
        // Code page 437 has ASCII only where Unicode has it: a printable ASCII byte out of a
        // multi-byte sequence means an overlong form was taken for a character.
        if (utf8 && first >= 0x80 && first < 0x100 && k.count == 1 && k.bytes[0] >= 0x20 &&
            k.bytes[0] < 0x7F)
            std::abort();
        if (k.unread != ERR) {
            if (taken == 0 || k.unread != last_taken)
                std::abort();  // only input read ahead may be handed back
            pushed_back = k.unread;
        }
    }
    return 0;
}
