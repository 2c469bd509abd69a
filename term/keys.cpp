// The key decoder: the table of sequences, a state machine fed byte by byte over CSI, SS3, strings
// and UTF-8, deadlines for a lone Esc and a stalled sequence, and the cursor-shape report kept
// apart from the keys.
#include "term/keys.h"

#include <cstring>
#include <deque>

#include "host/text.h"
#include "term/cp437.h"

// clang-format off
const term_key_sequence term_key_table[] = {
    // Arrows: normal and application cursor mode.
    {"\033[A", TERM_KEY_UP},    {"\033OA", TERM_KEY_UP},
    {"\033[B", TERM_KEY_DOWN},  {"\033OB", TERM_KEY_DOWN},
    {"\033[C", TERM_KEY_RIGHT}, {"\033OC", TERM_KEY_RIGHT},
    {"\033[D", TERM_KEY_LEFT},  {"\033OD", TERM_KEY_LEFT},
    // Home and End: xterm and VTE, tmux and the Linux console, rxvt.
    {"\033[H", TERM_KEY_HOME},  {"\033OH", TERM_KEY_HOME},  {"\033[1~", TERM_KEY_HOME}, {"\033[7~", TERM_KEY_HOME},
    {"\033[F", TERM_KEY_END},   {"\033OF", TERM_KEY_END},   {"\033[4~", TERM_KEY_END},  {"\033[8~", TERM_KEY_END},
    {"\033[2~", TERM_KEY_INS},  {"\033[3~", TERM_KEY_DEL},
    {"\033[5~", TERM_KEY_PGUP}, {"\033[6~", TERM_KEY_PGDN},
    // F1-F4: xterm and VTE, rxvt and old xterms, the Linux console (with F5).
    {"\033OP", TERM_KEY_F1},    {"\033OQ", TERM_KEY_F2},    {"\033OR", TERM_KEY_F3},    {"\033OS", TERM_KEY_F4},
    {"\033[11~", TERM_KEY_F1},  {"\033[12~", TERM_KEY_F2},  {"\033[13~", TERM_KEY_F3},  {"\033[14~", TERM_KEY_F4},
    {"\033[[A", TERM_KEY_F1},   {"\033[[B", TERM_KEY_F2},   {"\033[[C", TERM_KEY_F3},   {"\033[[D", TERM_KEY_F4},
    {"\033[[E", TERM_KEY_F5},
    {"\033[15~", TERM_KEY_F5},  {"\033[17~", TERM_KEY_F6},  {"\033[18~", TERM_KEY_F7},  {"\033[19~", TERM_KEY_F8},
    {"\033[20~", TERM_KEY_F9},  {"\033[21~", TERM_KEY_F10}, {"\033[23~", TERM_KEY_F11}, {"\033[24~", TERM_KEY_F12},
    {"\033[Z", TERM_KEY_BACKTAB},
    // The keypad in application mode. Its digit keys give what a PC keypad gives with NumLock
    // off; 5 has no key there, nor has VTE's and xterm's Begin.
    {"\033Op", TERM_KEY_INS},   {"\033Oq", TERM_KEY_END},   {"\033Or", TERM_KEY_DOWN},  {"\033Os", TERM_KEY_PGDN},
    {"\033Ot", TERM_KEY_LEFT},  {"\033Ou", TERM_NO_KEY},    {"\033Ov", TERM_KEY_RIGHT}, {"\033Ow", TERM_KEY_HOME},
    {"\033Ox", TERM_KEY_UP},    {"\033Oy", TERM_KEY_PGUP},  {"\033On", TERM_KEY_DEL},   {"\033OM", TERM_KEY_ENTER},
    {"\033OE", TERM_NO_KEY},    {"\033[E", TERM_NO_KEY},    {"\033[G", TERM_NO_KEY},
    {"\033Oj", '*'},            {"\033Ok", '+'},            {"\033Ol", ','},            {"\033Om", '-'},
    {"\033Oo", '/'},            {"\033OX", '='},
};
// clang-format on
const std::size_t term_key_table_size = sizeof term_key_table / sizeof term_key_table[0];

// Where the decoder stands in its input.
enum class term_input : unsigned char {
    ground,         // between keys
    escape,         // Esc
    escape_escape,  // Esc Esc: rxvt's Alt before a key's own sequence, or Esc twice
    csi,            // Esc [, parameters and intermediates
    csi_linux,      // Esc [ [: the Linux console's F1-F5
    mouse_x10,      // Esc [ M: three bytes of a mouse report
    ss3,            // Esc O, parameters and intermediates
    string,         // OSC, DCS, SOS, PM or APC, up to BEL or ST
    string_escape,  // Esc inside a string: ST when \ follows
    utf8,           // the continuation bytes of a character
    alt_utf8,       // the continuation bytes of a character typed with Alt
};

struct term_added_sequence {
    unsigned char bytes[TERM_SEQUENCE_MAX] = {};
    std::size_t length = 0;
    int key = TERM_NO_KEY;
};

struct term_decoder::state {
    // Settings.
    bool utf8 = false;  // UTF-8 characters become their code page 437 byte
    int escape_delay_ms = TERM_ESCAPE_DELAY_MS;
    term_added_sequence added[TERM_ADDED_MAX];
    std::size_t added_count = 0;

    // The sequence under way.
    term_input input = term_input::ground;
    bool alt = false;                                // typed with Alt: it gives nothing
    unsigned char sequence[TERM_SEQUENCE_MAX] = {};  // its first bytes: Esc first, or a character's
    std::size_t length = 0;  // bytes it has had (strings: introducer and text), at most one past
                             // what `sequence` holds
    int bytes_left = 0;      // mouse report or character: bytes still to come
    std::int64_t last_byte_ms = 0;

    std::deque<int> keys;  // decoded, not yet asked for

    int cursor_shape = TERM_NO_SHAPE;
};

namespace {

using state = term_decoder::state;

// Alt scan codes follow the rows of the PC keyboard.
const struct {
    const char* keys;
    int first_scan;
} alt_rows[] = {
    {"1234567890", 120},
    {"qwertyuiop", 16},
    {"asdfghjkl", 30},
    {"zxcvbnm", 44},
};

bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool is_parameter_or_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x3F; }

// Continuation bytes after a UTF-8 lead byte, 0 for a byte that leads no character.
int continuation_count(unsigned char b)
{
    const std::size_t length = b < 0x80 ? 0 : host_utf8_length(b);
    return length == 0 ? 0 : static_cast<int>(length) - 1;
}

void push_key(state& d, int key)
{
    if (key != TERM_NO_KEY)
        d.keys.push_back(key);
}

// Enters `input` with `b` as the next byte of the sequence; past what `sequence` holds only the
// count goes on, and only to one more, which is enough to know it is too long for the table.
void take(state& d, term_input input, unsigned char b)
{
    d.input = input;
    if (d.length < TERM_SEQUENCE_MAX)
        d.sequence[d.length] = b;
    if (d.length <= TERM_SEQUENCE_MAX)
        ++d.length;
}

void to_ground(state& d)
{
    d.input = term_input::ground;
    d.alt = false;
    d.length = 0;
}

// The program's own key for these bytes, its latest addition first.
bool added_key(const state& d, const unsigned char* bytes, std::size_t length, int* key)
{
    for (std::size_t i = d.added_count; i-- > 0;) {
        const term_added_sequence& a = d.added[i];
        if (a.length == length && std::memcmp(a.bytes, bytes, length) == 0) {
            *key = a.key;
            return true;
        }
    }
    return false;
}

int sequence_key(const state& d)
{
    if (d.length > TERM_SEQUENCE_MAX)
        return TERM_NO_KEY;
    int key = TERM_NO_KEY;
    if (added_key(d, d.sequence, d.length, &key))
        return key;
    for (std::size_t i = 0; i < term_key_table_size; ++i) {
        const char* s = term_key_table[i].bytes;
        if (std::strlen(s) == d.length && std::memcmp(s, d.sequence, d.length) == 0)
            return term_key_table[i].key;
    }
    return TERM_NO_KEY;
}

// The sequence ends with the byte just read: its key, unless typed with Alt.
void complete(state& d)
{
    if (!d.alt)
        push_key(d, sequence_key(d));
    to_ground(d);
}

// The sequence ends unfinished: nothing of it is typed. Esc O, Esc P or Esc X with nothing after
// the letter was Alt with that letter.
void give_up(state& d)
{
    const bool letter_only = (d.input == term_input::ss3 || d.input == term_input::string) && d.length == 2;
    if (letter_only && !d.alt)
        push_key(d, term_alt_key(d.sequence[1]));
    to_ground(d);
}

void step(state& d, unsigned char b);

void step_ground(state& d, unsigned char b)
{
    if (b == 0x1B) {
        take(d, term_input::escape, b);
        return;
    }
    int key = TERM_NO_KEY;
    if (added_key(d, &b, 1, &key)) {
        push_key(d, key);
        return;
    }
    if (b == 0x7F) {
        push_key(d, TERM_KEY_BACKSPACE);
    } else if (b == '\r' || b == '\n') {
        push_key(d, TERM_KEY_ENTER);
    } else if (b == 0) {
        push_key(d, TERM_KEY_CTRL_2);
    } else if (d.utf8 && b >= 0x80) {
        const int more = continuation_count(b);
        if (more == 0)
            return;  // no character starts with this byte
        d.input = term_input::utf8;
        d.bytes_left = more;
        d.sequence[0] = b;
        d.length = 1;
    } else {
        push_key(d, b);
    }
}

void step_escape(state& d, unsigned char b)
{
    switch (b) {
    case '[':
        take(d, term_input::csi, b);
        return;
    case 'O':
        take(d, term_input::ss3, b);
        return;
    case ']':  // OSC
    case 'P':  // DCS
    case 'X':  // SOS
    case '^':  // PM
    case '_':  // APC
        take(d, term_input::string, b);
        return;
    case 0x1B:
        take(d, term_input::escape_escape, b);
        return;
    default:
        break;
    }
    take(d, d.input, b);
    int key = TERM_NO_KEY;
    if (added_key(d, d.sequence, d.length, &key)) {
        push_key(d, key);
        to_ground(d);
        return;
    }
    if (const int more = continuation_count(b)) {
        // Alt with a character: its continuation bytes belong to it.
        d.input = term_input::alt_utf8;
        d.bytes_left = more;
        return;
    }
    // Alt with a key: the PC gave Alt codes for letters and digits only.
    push_key(d, term_alt_key(b));
    to_ground(d);
}

void step_escape_escape(state& d, unsigned char b)
{
    if (b == '[' || b == 'O') {
        // rxvt's Alt with a cursor or function key: the key's own sequence follows the Esc.
        d.alt = true;
        d.length = 1;
        d.sequence[0] = 0x1B;
        take(d, b == '[' ? term_input::csi : term_input::ss3, b);
        return;
    }
    // Esc twice: the first was Esc alone, the second starts again.
    push_key(d, TERM_KEY_ESC);
    d.length = 1;
    d.input = term_input::escape;
    step(d, b);
}

void step_csi(state& d, unsigned char b)
{
    if (d.length == 2 && b == '[') {
        take(d, d.input, b);
        d.input = term_input::csi_linux;
        return;
    }
    if (d.length == 2 && b == 'M') {
        d.input = term_input::mouse_x10;
        d.bytes_left = 3;
        return;
    }
    if (is_final(b)) {
        take(d, d.input, b);
        complete(d);
        return;
    }
    if (is_parameter_or_intermediate(b)) {
        // rxvt ends its Shift forms with $ right after the key's number (Shift+Del is Esc [ 3 $).
        bool rxvt_shift = b == '$' && d.length > 2 && d.length <= TERM_SEQUENCE_MAX;
        for (std::size_t i = 2; rxvt_shift && i < d.length; ++i)
            rxvt_shift = d.sequence[i] >= '0' && d.sequence[i] <= '9';
        take(d, d.input, b);
        if (rxvt_shift)
            complete(d);
        return;
    }
    // A byte no control sequence holds: the sequence was cut short, and the byte is a key.
    give_up(d);
    step(d, b);
}

void step_csi_linux(state& d, unsigned char b)
{
    if (is_final(b)) {
        take(d, d.input, b);
        complete(d);
        return;
    }
    give_up(d);
    step(d, b);
}

void step_ss3(state& d, unsigned char b)
{
    if (is_final(b)) {
        take(d, d.input, b);
        complete(d);
    } else if (is_parameter_or_intermediate(b)) {
        take(d, d.input, b);  // old xterms put modifiers here: Esc O 5 C
    } else {
        give_up(d);
        step(d, b);
    }
}

// The terminal's answer to a request for its DECSCUSR setting, ESC P 1 $ r N SP q: N, or
// TERM_NO_SHAPE for any other string (an answer with 0 after ESC P refuses the request).
int reported_shape(const state& d)
{
    static const char lead[] = "\033P1$r";
    const std::size_t lead_length = sizeof lead - 1;
    if (d.length < lead_length + 3 || d.length > TERM_SEQUENCE_MAX || std::memcmp(d.sequence, lead, lead_length) != 0 ||
        d.sequence[d.length - 2] != ' ' || d.sequence[d.length - 1] != 'q')
        return TERM_NO_SHAPE;
    int shape = 0;
    for (std::size_t i = lead_length; i < d.length - 2; ++i) {
        const unsigned char c = d.sequence[i];
        if (c < '0' || c > '9' || shape > 99)
            return TERM_NO_SHAPE;
        shape = shape * 10 + (c - '0');
    }
    return shape;
}

// A string has ended as strings end: what it reported is kept.
void end_string(state& d)
{
    if (d.sequence[1] == 'P') {
        const int shape = reported_shape(d);
        if (shape != TERM_NO_SHAPE)
            d.cursor_shape = shape;
    }
    to_ground(d);
}

void step_string(state& d, unsigned char b)
{
    if (b == 0x07) {
        end_string(d);
    } else if (b == 0x1B) {
        d.input = term_input::string_escape;
    } else if (b < 0x20) {
        // A control key ends the string; the text of it is never kept, so an endless one eats
        // text only, and Enter, Ctrl-C or an escape sequence always come through.
        give_up(d);
        step(d, b);
    } else {
        // Only the start is kept: enough for a terminal's short answers, and no endless string
        // can take more room.
        take(d, d.input, b);
    }
}

void step_string_escape(state& d, unsigned char b)
{
    if (b == '\\') {
        end_string(d);  // ST
        return;
    }
    // Another sequence begins: the string ends there.
    give_up(d);
    d.sequence[0] = 0x1B;
    d.length = 1;
    d.input = term_input::escape;
    step(d, b);
}

void step_utf8(state& d, unsigned char b)
{
    if (!host_utf8_continuation(b)) {
        to_ground(d);  // a character cut short gives nothing
        step(d, b);
        return;
    }
    d.sequence[d.length++] = b;
    if (--d.bytes_left > 0)
        return;
    char32_t u = 0;
    const std::size_t whole = host_utf8_decode(d.sequence, d.length, u);
    to_ground(d);
    // A value spelled in more bytes than it needs, or a surrogate, is malformed, not a character.
    if (whole == 0)
        return;
    const int c = cp437_from_unicode(static_cast<wchar_t>(u));
    if (c > 0)
        push_key(d, c);
}

void step_alt_utf8(state& d, unsigned char b)
{
    if (!host_utf8_continuation(b)) {
        to_ground(d);
        step(d, b);
        return;
    }
    if (--d.bytes_left == 0)
        to_ground(d);
}

void step(state& d, unsigned char b)
{
    switch (d.input) {
    case term_input::ground:
        step_ground(d, b);
        break;
    case term_input::escape:
        step_escape(d, b);
        break;
    case term_input::escape_escape:
        step_escape_escape(d, b);
        break;
    case term_input::csi:
        step_csi(d, b);
        break;
    case term_input::csi_linux:
        step_csi_linux(d, b);
        break;
    case term_input::mouse_x10:
        if (--d.bytes_left == 0)
            to_ground(d);
        break;
    case term_input::ss3:
        step_ss3(d, b);
        break;
    case term_input::string:
        step_string(d, b);
        break;
    case term_input::string_escape:
        step_string_escape(d, b);
        break;
    case term_input::utf8:
        step_utf8(d, b);
        break;
    case term_input::alt_utf8:
        step_alt_utf8(d, b);
        break;
    }
}

// The Esc delay has passed since the last byte: what is under way is taken as it stands.
void settle(state& d, std::int64_t now_ms)
{
    while (d.input != term_input::ground && now_ms - d.last_byte_ms >= d.escape_delay_ms) {
        switch (d.input) {
        case term_input::escape:
            push_key(d, TERM_KEY_ESC);
            to_ground(d);
            break;
        case term_input::escape_escape:
            push_key(d, TERM_KEY_ESC);  // and the second Esc waits out the same delay
            d.length = 1;
            d.input = term_input::escape;
            break;
        case term_input::string_escape:
            end_string(d);  // taken as the start of the string's terminator
            break;
        default:
            give_up(d);
            break;
        }
    }
}

}  // namespace

int term_alt_key(int ch)
{
    if (ch >= 'A' && ch <= 'Z')
        ch += 'a' - 'A';
    // strchr looks at the value as a char: anything past ASCII would match by its low byte.
    if (ch <= 0 || ch > 0x7F)
        return TERM_NO_KEY;
    for (const auto& row : alt_rows) {
        const char* p = std::strchr(row.keys, ch);
        if (p != nullptr)
            return TERM_EXTENDED + row.first_scan + static_cast<int>(p - row.keys);
    }
    return TERM_NO_KEY;
}

int term_key_bytes(int key, unsigned char bytes[2])
{
    if (key < TERM_EXTENDED) {
        bytes[0] = static_cast<unsigned char>(key);
        return 1;
    }
    bytes[0] = 0;
    bytes[1] = static_cast<unsigned char>(key - TERM_EXTENDED);
    return 2;
}

term_decoder::term_decoder() : s_(std::make_unique<state>()) {}

term_decoder::~term_decoder() = default;

void term_decoder_reset(term_decoder& d) { *d.s_ = term_decoder::state(); }

void term_decoder_use_utf8(term_decoder& d, bool on) { d.s_->utf8 = on; }

void term_decoder_set_escape_delay(term_decoder& d, int ms) { d.s_->escape_delay_ms = ms; }

int term_decoder_cursor_shape(const term_decoder& d) { return d.s_->cursor_shape; }

int term_escape_delay(const char* escdelay)
{
    if (escdelay == nullptr || *escdelay == '\0')
        return TERM_ESCAPE_DELAY_MS;
    int ms = 0;
    for (const char* p = escdelay; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || ms > TERM_ESCAPE_DELAY_MAX_MS)
            return TERM_ESCAPE_DELAY_MS;
        ms = ms * 10 + (*p - '0');
    }
    return ms >= 1 && ms <= TERM_ESCAPE_DELAY_MAX_MS ? ms : TERM_ESCAPE_DELAY_MS;
}

bool term_decoder_add(term_decoder& decoder, const char* bytes, int key)
{
    state& d = *decoder.s_;
    const std::size_t n = std::strlen(bytes);
    if (n == 0 || n > TERM_SEQUENCE_MAX || d.added_count == TERM_ADDED_MAX)
        return false;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    if (n == 1) {
        if (s[0] == 0x1B || (s[0] >= 0x20 && s[0] != 0x7F))
            return false;
    } else {
        // Only what the decoder matches: every byte but the last keeps it in a sequence it looks
        // up, and the last ends that sequence.
        state trial;
        for (std::size_t i = 0; i < n; ++i) {
            step(trial, s[i]);
            const bool matching = trial.input == term_input::escape || trial.input == term_input::csi ||
                                  trial.input == term_input::csi_linux || trial.input == term_input::ss3;
            if (i + 1 < n ? !matching : trial.input != term_input::ground)
                return false;
        }
    }
    term_added_sequence& a = d.added[d.added_count++];
    std::memcpy(a.bytes, s, n);
    a.length = n;
    a.key = key;
    return true;
}

void term_decoder_feed(term_decoder& decoder, const unsigned char* bytes, std::size_t count, std::int64_t now_ms)
{
    state& d = *decoder.s_;
    for (std::size_t i = 0; i < count; ++i) {
        settle(d, now_ms);
        step(d, bytes[i]);
        d.last_byte_ms = now_ms;
    }
}

term_key_answer term_decoder_next(term_decoder& decoder, std::int64_t now_ms)
{
    state& d = *decoder.s_;
    term_key_answer a;
    if (d.keys.empty())
        settle(d, now_ms);
    if (!d.keys.empty()) {
        a.key = d.keys.front();
        d.keys.pop_front();
    } else if (d.input != term_input::ground) {
        a.ask_again_at = d.last_byte_ms + d.escape_delay_ms;
    }
    return a;
}
