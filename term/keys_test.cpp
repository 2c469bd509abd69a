// The decoder against terminals: measured and terminfo sequences, every entry of the table, the
// timing that decides what Esc means, the shape report never typed, endless strings, UTF-8, Alt
// keys, added sequences and ESCDELAY.
#include "term/keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks the key decoder by replaying scripted terminal writes on a simulated clock, so no test
// really waits. Most tests hand a list of timed writes to keys_of, which feeds the decoder and
// jumps the clock to each deadline it is given, then compare the keys that came out. The sequence
// tables go through expect_key_whole_and_split, which repeats each sequence cut at every place.
// The remaining tests call the decoder or its helper functions directly, to see deadlines, the
// stored cursor shape, added sequences and parsing bounds. Decoder state outlives a call of
// keys_of, so a test that needs a clean start makes a new decoder or resets the old one.
constexpr int NONE = -1;  // a sequence that gives no key

// One write of the terminal: its bytes, and when they came.
struct timed_write {
    // Milliseconds on the simulated clock. Times must not decrease within one list, because the
    // clock is set to this value as the write is fed.
    std::int64_t at;
    // A std::string carries its own length, so a write may hold a NUL byte, but only if it is
    // built with a count: a literal would end at the NUL.
    std::string bytes;
};

// The keys a caller gets that feeds each write when it comes and, while it waits for the next,
// asks again whenever the decoder says to.
std::vector<int> keys_of(term_decoder& d, const std::vector<timed_write>& writes)
{
    std::vector<int> keys;
    // The clock starts at 0 again on each call, even with a decoder used before. That works
    // because the last drain of the previous call leaves no deadline pending.
    std::int64_t now = 0;
    // Asks at the current time until the decoder has neither a key nor a deadline up to the given
    // moment. Taking a key leaves the clock alone; only a deadline moves it.
    auto ask_until = [&](std::int64_t until) {
        for (;;) {
            const term_key_answer a = term_decoder_next(d, now);
            if (a.key != TERM_NO_KEY) {
                keys.push_back(a.key);
            } else if (a.ask_again_at != TERM_NO_DEADLINE && a.ask_again_at <= until) {
                // Without a deadline later than now the clock would stand still and the loop would
                // get the same answer again.
                EXPECT_GT(a.ask_again_at, now) << "asked to ask again at once";
                now = a.ask_again_at;
            } else {
                return;
            }
        }
    };
    for (const timed_write& w : writes) {
        // Settles what falls due before this write, or exactly with it. An Esc at 0 has its
        // deadline at 50: if x comes at 50, the Esc key is taken first and x is typed, but if x
        // comes at 49 the deadline is still ahead and the two make Alt+x.
        ask_until(w.at);
        now = w.at;
        term_decoder_feed(d, reinterpret_cast<const unsigned char*>(w.bytes.data()), w.bytes.size(), now);
    }
    // No further write will come, so every remaining deadline may run out. This is what turns an
    // Esc at the very end of the input into key 27.
    ask_until(std::numeric_limits<std::int64_t>::max());
    return keys;
}

// Uses a fresh decoder for each call, so cases can't affect one another. UTF-8 is off unless asked
// for, and bytes from 0x80 up then count as keys themselves.
std::vector<int> keys_of(const std::vector<timed_write>& writes, bool utf8 = false)
{
    term_decoder d;
    term_decoder_use_utf8(d, utf8);
    return keys_of(d, writes);
}

// The bytes as a reader wants them in a failure: ESC, printable characters, hex for the rest.
std::string printable(const std::string& bytes)
{
    std::string out;
    // The unsigned type keeps a byte such as 0xE9 from being sign-extended, which would print it
    // as FFFFFFE9. A space is shown as 20, so that it can be told from the separators.
    for (unsigned char c : bytes) {
        char buf[8];
        if (c == 0x1B)
            std::snprintf(buf, sizeof buf, "ESC ");
        else if (c > 0x20 && c < 0x7F)
            std::snprintf(buf, sizeof buf, "%c ", c);
        else
            std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

// One sequence and the single key it must give. The bytes end at the first NUL, so a sequence
// containing one can't be written here.
struct key_case {
    const char* bytes;
    // A key value, or NONE when the sequence must be swallowed; TERM_NO_KEY is not used in these
    // tables.
    int key;
    const char* what;
};

// What the terminals measured here send (rxvt-unicode, VTE as in lxterminal, GNOME Terminal and
// xfce4-terminal; NumLock off, keypad in application mode), and what each must give.
// clang-format off
const key_case measured[] = {
    {"\033Ox", TERM_KEY_UP, "rxvt KP_Up"},          {"\033OA", TERM_KEY_UP, "VTE KP_Up"},
    {"\033Or", TERM_KEY_DOWN, "rxvt KP_Down"},      {"\033OB", TERM_KEY_DOWN, "VTE KP_Down"},
    {"\033Ot", TERM_KEY_LEFT, "rxvt KP_Left"},      {"\033OD", TERM_KEY_LEFT, "VTE KP_Left"},
    {"\033Ov", TERM_KEY_RIGHT, "rxvt KP_Right"},    {"\033OC", TERM_KEY_RIGHT, "VTE KP_Right"},
    {"\033Op", TERM_KEY_INS, "rxvt KP_Insert"},     {"\033[2~", TERM_KEY_INS, "VTE KP_Insert"},
    {"\033On", TERM_KEY_DEL, "rxvt KP_Delete"},     {"\033[3~", TERM_KEY_DEL, "VTE KP_Delete"},
    {"\033Ow", TERM_KEY_HOME, "rxvt KP_Home"},      {"\033OH", TERM_KEY_HOME, "VTE KP_Home"},
    {"\033Oq", TERM_KEY_END, "rxvt KP_End"},        {"\033OF", TERM_KEY_END, "VTE KP_End"},
    {"\033Oy", TERM_KEY_PGUP, "rxvt KP_Prior"},     {"\033[5~", TERM_KEY_PGUP, "VTE KP_Prior"},
    {"\033Os", TERM_KEY_PGDN, "rxvt KP_Next"},      {"\033[6~", TERM_KEY_PGDN, "VTE KP_Next"},
    {"\033Ou", NONE, "rxvt KP_Begin (5)"},          {"\033OE", NONE, "VTE KP_Begin"},
    {"\033OM", 13, "KP_Enter"},
    {"\033\033[A", NONE, "rxvt alt+Up"},            {"\033[1;3A", NONE, "VTE alt+Up"},
    {"\033\033[12~", NONE, "rxvt alt+F2"},          {"\033[1;3Q", NONE, "VTE alt+F2"},
    {"\033a", TERM_EXTENDED + 30, "alt+a"},
    {"\033Oc", NONE, "rxvt ctrl+Right"},            {"\033[1;5C", NONE, "VTE ctrl+Right"},
    {"\033[Z", TERM_KEY_BACKTAB, "shift+Tab"},
    {"\033[11~", TERM_KEY_F1, "rxvt F1"},           {"\033OP", TERM_KEY_F1, "VTE F1"},
    {"\033[12~", TERM_KEY_F2, "rxvt F2"},           {"\033OQ", TERM_KEY_F2, "VTE F2"},
    {"\033[21~", TERM_KEY_F10, "F10"},
    {"\033[7~", TERM_KEY_HOME, "rxvt Home"},        {"\033[8~", TERM_KEY_END, "rxvt End"},
    {"\x7f", 8, "BackSpace"},
    {"\033", 27, "Escape"},
    // The rest of rxvt-unicode's keypad, and its Shift and Ctrl forms.
    {"\033Oj", '*', "rxvt KP_Multiply"},            {"\033Ok", '+', "rxvt KP_Add"},
    {"\033Om", '-', "rxvt KP_Subtract"},            {"\033Oo", '/', "rxvt KP_Divide"},
    {"\033[a", NONE, "rxvt shift+Up"},              {"\033[3$", NONE, "rxvt shift+Delete"},
    {"\033[23$", NONE, "rxvt shift+F11"},           {"\033[7^", NONE, "rxvt ctrl+Home"},
    {"\033[2@", NONE, "rxvt ctrl+shift+Insert"},
};
// clang-format on

// xterm-256color's key strings (infocmp -1 xterm-256color).
// clang-format off
const key_case xterm_terminfo[] = {
    {"\033OA", TERM_KEY_UP, "kcuu1"},         {"\033OB", TERM_KEY_DOWN, "kcud1"},
    {"\033OD", TERM_KEY_LEFT, "kcub1"},       {"\033OC", TERM_KEY_RIGHT, "kcuf1"},
    {"\033OH", TERM_KEY_HOME, "khome"},       {"\033OF", TERM_KEY_END, "kend"},
    {"\033[2~", TERM_KEY_INS, "kich1"},       {"\033[3~", TERM_KEY_DEL, "kdch1"},
    {"\033[5~", TERM_KEY_PGUP, "kpp"},        {"\033[6~", TERM_KEY_PGDN, "knp"},
    {"\033[Z", TERM_KEY_BACKTAB, "kcbt"},     {"\033OM", 13, "kent"},
    {"\033Ow", TERM_KEY_HOME, "ka1"},         {"\033Oy", TERM_KEY_PGUP, "ka3"},
    {"\033Ou", NONE, "kb2"},                  {"\033OE", NONE, "kbeg"},
    {"\033Oq", TERM_KEY_END, "kc1"},          {"\033Os", TERM_KEY_PGDN, "kc3"},
    {"\x7f", 8, "kbs"},
    {"\033OP", TERM_KEY_F1, "kf1"},           {"\033OQ", TERM_KEY_F2, "kf2"},
    {"\033OR", TERM_KEY_F3, "kf3"},           {"\033OS", TERM_KEY_F4, "kf4"},
    {"\033[15~", TERM_KEY_F5, "kf5"},         {"\033[17~", TERM_KEY_F6, "kf6"},
    {"\033[18~", TERM_KEY_F7, "kf7"},         {"\033[19~", TERM_KEY_F8, "kf8"},
    {"\033[20~", TERM_KEY_F9, "kf9"},         {"\033[21~", TERM_KEY_F10, "kf10"},
    {"\033[23~", TERM_KEY_F11, "kf11"},       {"\033[24~", TERM_KEY_F12, "kf12"},
    // With Shift, Ctrl or Alt: nothing.
    {"\033[3;2~", NONE, "kDC"},               {"\033[1;2F", NONE, "kEND"},
    {"\033[1;2H", NONE, "kHOM"},              {"\033[2;2~", NONE, "kIC"},
    {"\033[1;2D", NONE, "kLFT"},              {"\033[6;2~", NONE, "kNXT"},
    {"\033[5;2~", NONE, "kPRV"},              {"\033[1;2C", NONE, "kRIT"},
    {"\033[1;2B", NONE, "kind"},              {"\033[1;2A", NONE, "kri"},
    {"\033[<", NONE, "kmous (the start of a mouse report)"},
    {"\033[1;2P", NONE, "kf13"},  {"\033[1;2Q", NONE, "kf14"},  {"\033[1;2R", NONE, "kf15"},
    {"\033[1;2S", NONE, "kf16"},  {"\033[15;2~", NONE, "kf17"}, {"\033[17;2~", NONE, "kf18"},
    {"\033[18;2~", NONE, "kf19"}, {"\033[19;2~", NONE, "kf20"}, {"\033[20;2~", NONE, "kf21"},
    {"\033[21;2~", NONE, "kf22"}, {"\033[23;2~", NONE, "kf23"}, {"\033[24;2~", NONE, "kf24"},
    {"\033[1;5P", NONE, "kf25"},  {"\033[1;5Q", NONE, "kf26"},  {"\033[1;5R", NONE, "kf27"},
    {"\033[1;5S", NONE, "kf28"},  {"\033[15;5~", NONE, "kf29"}, {"\033[17;5~", NONE, "kf30"},
    {"\033[18;5~", NONE, "kf31"}, {"\033[19;5~", NONE, "kf32"}, {"\033[20;5~", NONE, "kf33"},
    {"\033[21;5~", NONE, "kf34"}, {"\033[23;5~", NONE, "kf35"}, {"\033[24;5~", NONE, "kf36"},
    {"\033[1;6P", NONE, "kf37"},  {"\033[1;6Q", NONE, "kf38"},  {"\033[1;6R", NONE, "kf39"},
    {"\033[1;6S", NONE, "kf40"},  {"\033[15;6~", NONE, "kf41"}, {"\033[17;6~", NONE, "kf42"},
    {"\033[18;6~", NONE, "kf43"}, {"\033[19;6~", NONE, "kf44"}, {"\033[20;6~", NONE, "kf45"},
    {"\033[21;6~", NONE, "kf46"}, {"\033[23;6~", NONE, "kf47"}, {"\033[24;6~", NONE, "kf48"},
    {"\033[1;3P", NONE, "kf49"},  {"\033[1;3Q", NONE, "kf50"},  {"\033[1;3R", NONE, "kf51"},
    {"\033[1;3S", NONE, "kf52"},  {"\033[15;3~", NONE, "kf53"}, {"\033[17;3~", NONE, "kf54"},
    {"\033[18;3~", NONE, "kf55"}, {"\033[19;3~", NONE, "kf56"}, {"\033[20;3~", NONE, "kf57"},
    {"\033[21;3~", NONE, "kf58"}, {"\033[23;3~", NONE, "kf59"}, {"\033[24;3~", NONE, "kf60"},
    {"\033[1;4P", NONE, "kf61"},  {"\033[1;4Q", NONE, "kf62"},  {"\033[1;4R", NONE, "kf63"},
};
// clang-format on

// xterm's keypad as its control sequences document it: application keypad, then the cursor
// and editing keys it sends with NumLock off, and the PC-style cursor keys in normal mode.
// clang-format off
const key_case xterm_keypad[] = {
    {"\033Oj", '*', "KP_Multiply"},  {"\033Ok", '+', "KP_Add"},      {"\033Ol", ',', "KP_Separator"},
    {"\033Om", '-', "KP_Subtract"},  {"\033On", TERM_KEY_DEL, "KP_Decimal"},
    {"\033Oo", '/', "KP_Divide"},    {"\033OX", '=', "KP_Equal"},    {"\033OM", 13, "KP_Enter"},
    {"\033Op", TERM_KEY_INS, "KP_0"},   {"\033Oq", TERM_KEY_END, "KP_1"},  {"\033Or", TERM_KEY_DOWN, "KP_2"},
    {"\033Os", TERM_KEY_PGDN, "KP_3"},  {"\033Ot", TERM_KEY_LEFT, "KP_4"}, {"\033Ou", NONE, "KP_5"},
    {"\033Ov", TERM_KEY_RIGHT, "KP_6"}, {"\033Ow", TERM_KEY_HOME, "KP_7"}, {"\033Ox", TERM_KEY_UP, "KP_8"},
    {"\033Oy", TERM_KEY_PGUP, "KP_9"},
    {"\033OP", TERM_KEY_F1, "KP_F1"},   {"\033OQ", TERM_KEY_F2, "KP_F2"},
    {"\033OR", TERM_KEY_F3, "KP_F3"},   {"\033OS", TERM_KEY_F4, "KP_F4"},
    {"\033[E", NONE, "KP_Begin"},
    {"\033[A", TERM_KEY_UP, "Up"},      {"\033[B", TERM_KEY_DOWN, "Down"},
    {"\033[C", TERM_KEY_RIGHT, "Right"}, {"\033[D", TERM_KEY_LEFT, "Left"},
    {"\033[H", TERM_KEY_HOME, "Home"},  {"\033[F", TERM_KEY_END, "End"},
};
// clang-format on

// The other forms the editor and the installer have always known: tmux and the Linux console.
const key_case other_forms[] = {
    {"\033[1~", TERM_KEY_HOME, "tmux Home"},   {"\033[4~", TERM_KEY_END, "tmux End"},
    {"\033[13~", TERM_KEY_F3, "rxvt F3"},      {"\033[14~", TERM_KEY_F4, "rxvt F4"},
    {"\033[[A", TERM_KEY_F1, "Linux F1"},      {"\033[[B", TERM_KEY_F2, "Linux F2"},
    {"\033[[C", TERM_KEY_F3, "Linux F3"},      {"\033[[D", TERM_KEY_F4, "Linux F4"},
    {"\033[[E", TERM_KEY_F5, "Linux F5"},      {"\033[G", NONE, "Linux KP_5"},
    {"\033O5C", NONE, "old xterm ctrl+Right"}, {"\033O2P", NONE, "old xterm shift+F1"},
};

// Replays a sequence in one write and then in two, cut at each inner position with 20 ms between
// the parts, which is less than the 50 ms delay. For the five bytes of ESC [ 2 1 ~ that makes cuts
// 1 to 4; a one-byte sequence has no cut. Every run must give the same keys.
void expect_key_whole_and_split(const key_case& c)
{
    const std::string bytes = c.bytes;
    std::vector<int> want;
    // A swallowed sequence adds nothing, so the final z is then the whole expected result, and any
    // byte of the sequence that leaks out as a typed character fails the comparison.
    if (c.key != NONE)
        want.push_back(c.key);
    want.push_back('z');  // typed later: the key after is not eaten
    // Adds the label and the readable bytes to every failure below, the split runs included.
    SCOPED_TRACE(std::string(c.what) + ": " + printable(bytes));
    // The z comes at 1000, long after the delay. An unfinished sequence such as ESC [ < has been
    // given up by then; sent at once, the z would be taken as its final byte.
    EXPECT_EQ(keys_of({{0, bytes}, {1000, "z"}}), want);
    // Split anywhere, the parts a little apart: as if whole.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut)
        EXPECT_EQ(keys_of({{0, bytes.substr(0, cut)}, {20, bytes.substr(cut)}, {1000, "z"}}), want) << "cut at " << cut;
}

TEST(TermKeys, MeasuredTerminalKeys)
{
    for (const key_case& c : measured)
        expect_key_whole_and_split(c);
    // VTE's wheel, one notch: three arrows.
    EXPECT_EQ(keys_of({{0, "\033OA\033OA\033OA"}}), (std::vector<int>{TERM_KEY_UP, TERM_KEY_UP, TERM_KEY_UP}));
    // All nine bytes arrive in one write, so each arrow has to end at its own final byte and not
    // at a pause, and the decoder has to hold the later keys until they are asked for.
    EXPECT_EQ(keys_of({{0, "\033OB\033OB\033OB"}}), (std::vector<int>{TERM_KEY_DOWN, TERM_KEY_DOWN, TERM_KEY_DOWN}));
}

// The forms with modifiers must be recognised to their last byte and dropped. If ESC [ 3 ; 2 ~
// were abandoned at the semicolon, its tail would appear as typed text before the z.
TEST(TermKeys, XtermTerminfoKeys)
{
    for (const key_case& c : xterm_terminfo)
        expect_key_whole_and_split(c);
}

TEST(TermKeys, XtermKeypadAndOtherForms)
{
    for (const key_case& c : xterm_keypad)
        expect_key_whole_and_split(c);
    // The Linux console's F1 to F5 need care: in ESC [ [ A the second bracket lies in the range of
    // CSI final bytes, so a decoder that stopped there would type the A.
    for (const key_case& c : other_forms)
        expect_key_whole_and_split(c);
}

// Runs over the table itself, so an entry added there is tested without a change here.
TEST(TermKeys, EveryTableSequenceGivesItsKey)
{
    for (std::size_t i = 0; i < term_key_table_size; ++i) {
        const term_key_sequence& s = term_key_table[i];
        ASSERT_EQ(s.bytes[0], '\033');
        // A sequence longer than TERM_SEQUENCE_MAX is swallowed without being matched, so a table
        // entry of that length could never give its key.
        ASSERT_LE(std::string(s.bytes).size(), TERM_SEQUENCE_MAX);
        // The table marks a swallowed key with TERM_NO_KEY, which is 0. Passed on unchanged it
        // would be put in the expected list, where keys_of never puts one.
        expect_key_whole_and_split({s.bytes, s.key == TERM_NO_KEY ? NONE : s.key, "table"});
    }
}

// Calls the decoder without keys_of, because that helper hides the deadlines checked here.
TEST(TermKeys, AnswersSayWhenToAskAgain)
{
    term_decoder d;
    const unsigned char esc = 0x1B;
    term_decoder_feed(d, &esc, 1, 1000);
    term_key_answer a = term_decoder_next(d, 1000);
    EXPECT_EQ(a.key, TERM_NO_KEY);
    EXPECT_EQ(a.ask_again_at, 1000 + TERM_ESCAPE_DELAY_MS);
    // Asking early, at 1049, must leave the deadline at 1050: only new bytes may move it, or a
    // caller that polls often would never see the Esc key.
    EXPECT_EQ(term_decoder_next(d, 1000 + TERM_ESCAPE_DELAY_MS - 1).ask_again_at, 1000 + TERM_ESCAPE_DELAY_MS);
    // The deadline itself already counts as expired, so a caller that wakes exactly on time gets
    // the key and need not wait again.
    EXPECT_EQ(term_decoder_next(d, 1000 + TERM_ESCAPE_DELAY_MS).key, 27);
    // Once the Esc has been given nothing is pending, and the caller may sleep until more bytes
    // come.
    a = term_decoder_next(d, 1000 + TERM_ESCAPE_DELAY_MS);
    EXPECT_EQ(a.key, TERM_NO_KEY);
    EXPECT_EQ(a.ask_again_at, TERM_NO_DEADLINE);

    // Each byte of a sequence gives its rest the whole delay again.
    const unsigned char part[] = {0x1B, '[', '1'};
    term_decoder_feed(d, part, 2, 2000);
    term_decoder_feed(d, part + 2, 1, 2040);
    // The last byte came at 2040, so the wait ends at 2090. Counted from the first byte it would
    // have ended at 2050, before this question at 2060.
    EXPECT_EQ(term_decoder_next(d, 2060).ask_again_at, 2040 + TERM_ESCAPE_DELAY_MS);
}

// A script of writes and the complete list of keys it must give; an empty list means that
// everything is swallowed.
struct timing_case {
    const char* what;
    std::vector<timed_write> writes;
    std::vector<int> keys;
};

TEST(TermKeys, TimingDecidesWhatEscMeans)
{
    const int D = TERM_ESCAPE_DELAY_MS;
    // Gives 39 semicolons, of which the case below takes 37: with ESC [ in front and q behind,
    // that makes 40 bytes. This is well over TERM_SEQUENCE_MAX, so the sequence must be followed
    // to its end without being stored whole for matching.
    const std::string cut_csi(40 - 1, ';');
    // Pairs of cases at D - 1 and D fix the boundary from both sides. The F10 split after Esc
    // comes at 0, 49 and 98: together longer than the delay, but no single gap reaches it, so it
    // is still one key.
    const timing_case cases[] = {
        {"Esc alone", {{0, "\033"}}, {27}},
        {"Esc and x within the delay: Alt+x", {{0, "\033"}, {D - 1, "x"}}, {TERM_EXTENDED + 45}},
        {"Esc, then x after the delay", {{0, "\033"}, {D, "x"}}, {27, 'x'}},
        {"Alt+Shift+F", {{0, "\033F"}}, {TERM_EXTENDED + 33}},
        {"Alt+5", {{0, "\0335"}}, {TERM_EXTENDED + 124}},
        {"Alt+Shift+O: Esc O and nothing more", {{0, "\033O"}}, {TERM_EXTENDED + 24}},
        {"Alt+Shift+P: Esc P and nothing more", {{0, "\033P"}}, {TERM_EXTENDED + 25}},
        {"Alt+, has no PC code", {{0, "\033,"}, {100, "z"}}, {'z'}},
        {"Alt+Backspace", {{0, "\033\x7f"}, {100, "z"}}, {'z'}},
        {"Alt+Enter", {{0, "\033\r"}, {100, "z"}}, {'z'}},
        {"Alt+é, one character", {{0, "\033\xc3\xa9z"}}, {'z'}},
        {"Esc twice", {{0, "\033\033"}}, {27, 27}},
        {"Esc, then Alt+a", {{0, "\033\033a"}}, {27, TERM_EXTENDED + 30}},
        {"Esc, then rxvt's Alt+F1", {{0, "\033\033\033[11~"}}, {27}},
        {"a mouse report in two writes", {{0, "\033[<0;1"}, {10, "0;10M"}, {100, "z"}}, {'z'}},
        {"an unknown sequence in two writes", {{0, "\033[12;"}, {10, "99z"}}, {}},
        {"its rest after the delay is typed", {{0, "\033[12;"}, {D, "99z"}}, {'9', '9', 'z'}},
        {"a known key split after Esc", {{0, "\033"}, {D - 1, "[2"}, {2 * D - 2, "1~"}}, {TERM_KEY_F10}},
        {"an OSC title, ended by BEL", {{0, "\033]0;title\007z"}}, {'z'}},
        {"an OSC title, ended by ST", {{0, "\033]0;title\033\\z"}}, {'z'}},
        {"an OSC title in three writes", {{0, "\033]0;ti"}, {10, "tle\033"}, {20, "\\z"}}, {'z'}},
        {"an OSC title cut short", {{0, "\033]0;title"}, {D, "z"}}, {'z'}},
        {"DCS, APC, PM and SOS strings", {{0, "\033P1$r0m\033\\\033_app\007\033^pm\007\033Xsos\033\\z"}}, {'z'}},
        {"an X10 mouse report", {{0, "\033[M #(z"}}, {'z'}},
        {"an X10 mouse report in three writes", {{0, "\033[M"}, {10, " "}, {20, "#(z"}}, {'z'}},
        {"an X10 mouse report cut short", {{0, "\033[M #"}, {D, "z"}}, {'z'}},
        {"an SGR mouse report", {{0, "\033[<0;12;5M\033[<0;12;5mz"}}, {'z'}},
        {"SS3 with digits in two writes", {{0, "\033O1"}, {10, "2;5P"}, {100, "z"}}, {'z'}},
        {"a 40-byte unknown CSI", {{0, "\033[" + cut_csi.substr(0, 37) + "q"}, {100, "z"}}, {'z'}},
        {"a CSI cut by Enter", {{0, "\033[12\r"}}, {13}},
        {"a CSI cut by another", {{0, "\033[12\033[B"}}, {TERM_KEY_DOWN}},
        {"rxvt's Shift+Del does not eat the next key", {{0, "\033[3$z"}}, {'z'}},
        {"a terminal's answer with $", {{0, "\033[?1;2$yz"}}, {'z'}},
    };
    for (const timing_case& c : cases)
        EXPECT_EQ(keys_of(c.writes), c.keys) << c.what;
}

// Besides the keys, each case gives the shape the decoder must hold afterwards, with TERM_NO_SHAPE
// for a report that must be ignored.
struct shape_report_case {
    const char* what;
    std::vector<timed_write> writes;
    std::vector<int> keys;
    int shape;
};

// The terminal's answer to the request for its cursor shape comes among the keys, whole or in
// parts, before the first key or long after: it is never typed, and the shape it tells is kept.
TEST(TermKeys, CursorShapeReportIsKeptAndNeverTyped)
{
    const int D = TERM_ESCAPE_DELAY_MS;
    // Only a complete DCS answer with a plain number and the ending SP q counts. When the
    // terminator is cut after its Esc, the text is already complete: shape 2 is kept, the Esc
    // gives no key 27, and the z that follows at the delay is typed and not taken as Alt+z.
    const shape_report_case cases[] = {
        {"steady block", {{0, "\033P1$r2 q\033\\"}}, {}, 2},
        {"the user's default", {{0, "\033P1$r0 q\033\\"}}, {}, 0},
        {"before and after keys", {{0, "a\033P1$r4 q\033\\b"}}, {'a', 'b'}, 4},
        {"in three writes", {{0, "\033P1$"}, {10, "r1 q\033"}, {20, "\\z"}}, {'z'}, 1},
        {"long after the keys", {{0, "ab"}, {5000, "\033P1$r6 q\033\\"}}, {'a', 'b'}, 6},
        {"ended by BEL", {{0, "\033P1$r3 q\007"}}, {}, 3},
        {"ST cut after its Esc", {{0, "\033P1$r2 q\033"}, {D, "z"}}, {'z'}, 2},
        {"two digits", {{0, "\033P1$r12 q\033\\"}}, {}, 12},
        {"the request refused", {{0, "\033P0$r\033\\z"}}, {'z'}, TERM_NO_SHAPE},
        {"another setting", {{0, "\033P1$r0m\033\\"}}, {}, TERM_NO_SHAPE},
        {"no number", {{0, "\033P1$r q\033\\"}}, {}, TERM_NO_SHAPE},
        {"not a number", {{0, "\033P1$r2x q\033\\"}}, {}, TERM_NO_SHAPE},
        {"an OSC string of the same text", {{0, "\033]1$r2 q\033\\"}}, {}, TERM_NO_SHAPE},
        {"too long to be an answer", {{0, "\033P1$r00000000000002 q\033\\"}}, {}, TERM_NO_SHAPE},
        {"cut by Enter", {{0, "\033P1$r2\r q"}}, {13, ' ', 'q'}, TERM_NO_SHAPE},
        {"cut by the Esc delay", {{0, "\033P1$r2"}, {D, " q"}}, {' ', 'q'}, TERM_NO_SHAPE},
    };
    for (const shape_report_case& c : cases) {
        // The shape stays in a decoder until a new report or a reset, so a shared one would carry
        // an earlier case's value into those that expect none.
        term_decoder d;
        EXPECT_EQ(keys_of(d, c.writes), c.keys) << c.what;
        EXPECT_EQ(term_decoder_cursor_shape(d), c.shape) << c.what;
    }

    // A later answer tells the shape as it is now.
    term_decoder d;
    // The same decoder gets both answers and the keys are ignored; only the second shape, 5, may
    // remain.
    keys_of(d, {{0, "\033P1$r2 q\033\\"}, {100, "\033P1$r5 q\033\\"}});
    EXPECT_EQ(term_decoder_cursor_shape(d), 5);
}

TEST(TermKeys, EndlessStringEatsOnlyTextWhileItComes)
{
    term_decoder d;
    std::vector<timed_write> writes = {{0, "\033]0;"}};
    std::int64_t t = 0;
    // Writes 502 bytes every 10 ms for 20 simulated seconds, about a million bytes in all. No gap
    // reaches the delay, so the string never ends by itself, and its bytes from 0x80 up must be
    // swallowed like the rest.
    for (int i = 0; i < 2000; ++i)
        writes.push_back({t += 10, std::string(500, 'x') + "\xc3\xa9"});
    // The final drain inside keys_of also lets the open string expire, so the next call on this
    // decoder starts outside any string.
    EXPECT_EQ(keys_of(d, writes), std::vector<int>{});
    // Enter, Ctrl-C and escape sequences come through, even in the middle of one.
    EXPECT_EQ(keys_of(d, {{0, "\033]0;abc\r"}, {10, "\033]0;abc\003"}, {20, "\033]0;abc\033[21~"}}),
              (std::vector<int>{13, 3, TERM_KEY_F10}));
}

TEST(TermKeys, PlainBytes)
{
    // A NUL byte can't be passed on as its own value, since key 0 means no key; it becomes
    // TERM_KEY_CTRL_2. CR and LF each give an Enter, so the pair gives two.
    const struct {
        std::string bytes;
        std::vector<int> keys;
    } cases[] = {
        // clang-format off
        {"\x7f", {8}},       {"\b", {8}},      {"\r", {13}},     {"\n", {13}},
        {"\r\n", {13, 13}},  {std::string(1, '\0'), {TERM_KEY_CTRL_2}},
        {"\t", {9}},         {"\x03", {3}},    {"a", {'a'}},     {"\x1c", {0x1C}},
        {"\xe9", {0xE9}},    {"\xc3\xa9", {0xC3, 0xA9}},  // no UTF-8 here: bytes as they come
        // clang-format on
    };
    for (const auto& c : cases)
        EXPECT_EQ(keys_of({{0, c.bytes}}), c.keys) << printable(c.bytes);
}

TEST(TermKeys, Utf8CharactersBecomeCodePageBytes)
{
    const int D = TERM_ESCAPE_DELAY_MS;
    // The overlong cases carry real characters in too many bytes and must give nothing: E0 81 80
    // works out as 1 * 64 + 0 = 0x40, the @ sign, and F0 82 95 94 as 0x2554, the same box corner
    // that E2 95 94 rightly gives. F4 90 80 80 works out as 0x110000, one past the last code
    // point.
    const timing_case cases[] = {
        {"é", {{0, "\xc3\xa9"}}, {0x82}},
        {"╔", {{0, "\xe2\x95\x94"}}, {0xC9}},
        {"é in two writes", {{0, "\xc3"}, {10, "\xa9"}}, {0x82}},
        // clang-format off
        {"€ has no code", {{0, "\xe2\x82\xac" "z"}}, {'z'}},
        // clang-format on
        {"cut short by a letter", {{0, "\xc3z"}}, {'z'}},
        {"cut short by the delay", {{0, "\xc3"}, {D, "\xa9z"}}, {'z'}},
        {"a lone continuation byte", {{0, "\xa9z"}}, {'z'}},
        {"a byte that starts nothing", {{0, "\xff\xc0z"}}, {'z'}},
        {"'@' in three bytes", {{0, "\xe0\x81\x80z"}}, {'z'}},
        {"é in three bytes", {{0, "\xe0\x83\xa9z"}}, {'z'}},
        {"╔ in four bytes", {{0, "\xf0\x82\x95\x94z"}}, {'z'}},
        {"past U+10FFFF", {{0, "\xf4\x90\x80\x80z"}}, {'z'}},
    };
    for (const timing_case& c : cases)
        EXPECT_EQ(keys_of(c.writes, true), c.keys) << c.what;
}

// Letters follow the keyboard rows, not the alphabet, and both cases share a code. The digits run
// from 120 for 1 to 128 for 9, with 0 after them at 129, so 0 can't be reckoned as one less than
// 1.
TEST(TermKeys, AltWithLettersAndDigitsGivesTheirScanCodes)
{
    // clang-format off
    const struct {
        int ch;
        // The scan code without TERM_EXTENDED; 0 here stands for no key and is turned into
        // TERM_NO_KEY in the comparison.
        int scan;
    } cases[] = {{'q', 16}, {'p', 25}, {'a', 30}, {'l', 38}, {'z', 44}, {'m', 50},
                 {'X', 45}, {'1', 120}, {'9', 128}, {'0', 129}, {'-', 0}, {0, 0},
                 // Values past a byte are no letter, whatever their low byte holds.
                 {0x100, 0}, {0x100 + 'q', 0}, {0x200 + '1', 0}, {-1, 0}};
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(term_alt_key(c.ch), c.scan == 0 ? TERM_NO_KEY : TERM_EXTENDED + c.scan) << c.ch;
}

TEST(TermKeys, KeyBytesAreTheConsoleBytes)
{
    unsigned char b[2];
    ASSERT_EQ(term_key_bytes('a', b), 1);
    EXPECT_EQ(b[0], 'a');
    // The count is asserted before the bytes are read, because the second byte has a meaning only
    // when the count is 2.
    ASSERT_EQ(term_key_bytes(TERM_KEY_F10, b), 2);
    EXPECT_EQ(b[0], 0);
    // F10 is 0x144; without TERM_EXTENDED that leaves 0x44, which is 68.
    EXPECT_EQ(b[1], 68);
    ASSERT_EQ(term_key_bytes(TERM_KEY_CTRL_2, b), 2);
    // The scan code 3 equals the byte of Ctrl-C; only the count and the leading 0 tell the two
    // keys apart.
    EXPECT_EQ(b[1], 3);
}

// Checks what may be added, which entry wins and how many fit. Refused are, among others, bare
// prefixes, strings, mouse report starts, bytes after a final byte, and a CSI of 20 bytes, which
// is over the limit of 16.
TEST(TermKeys, AddedSequencesOverrideTheTable)
{
    term_decoder d;
    EXPECT_TRUE(term_decoder_add(d, "\033Ox", TERM_KEY_F10));  // vt100's kf10: its keypad 8
    EXPECT_TRUE(term_decoder_add(d, "\033[1;5C", TERM_KEY_RIGHT));
    EXPECT_TRUE(term_decoder_add(d, "\033\t", TERM_KEY_BACKTAB));  // the Linux console's kcbt
    EXPECT_TRUE(term_decoder_add(d, "\x03", TERM_KEY_F10));
    EXPECT_TRUE(term_decoder_add(d, "\033[3$", TERM_KEY_DEL));
    // TERM_NO_KEY is a valid key to add: the sequence is then swallowed, which is why nothing
    // stands between Del and Up in the list below.
    EXPECT_TRUE(term_decoder_add(d, "\033Ou", TERM_NO_KEY));
    EXPECT_EQ(keys_of(d, {{0, "\033Ox\033[1;5C\033\t\x03\033[3$\033Ou\033[A"}, {100, "\033"}, {200, "\x03"}}),
              (std::vector<int>{TERM_KEY_F10, TERM_KEY_RIGHT, TERM_KEY_BACKTAB, TERM_KEY_F10, TERM_KEY_DEL, TERM_KEY_UP,
                                27, TERM_KEY_F10}));
    EXPECT_TRUE(term_decoder_add(d, "\033Ox", TERM_KEY_UP));  // the latest wins
    EXPECT_EQ(keys_of(d, {{0, "\033Ox"}}), std::vector<int>{TERM_KEY_UP});

    // Only what the decoder can match, and only so many.
    for (const char* refused :
         {"", "x", "\033", "\033[", "\033O", "\033[1;5", "\033]0;x\007", "\033Pq\033\\", "\033\033[A", "\033[M",
          "\033[M ab", "\033\xc3\xa9", "\033[Az", "\033[1\r~", "\033[1;2;3;4;5;6;7;8;9q"})
        EXPECT_FALSE(term_decoder_add(d, refused, TERM_KEY_F1)) << printable(refused);
    term_decoder full;
    // Adding the same bytes again takes a new slot each time and doesn't replace the older entry,
    // so 32 identical additions fill the decoder.
    for (std::size_t n = 0; n < TERM_ADDED_MAX; ++n)
        ASSERT_TRUE(term_decoder_add(full, "\033[99~", TERM_KEY_F1)) << n;
    // Refused for lack of room alone, as the sequence has the same form as the ones just accepted.
    EXPECT_FALSE(term_decoder_add(full, "\033[98~", TERM_KEY_F2));

    // A reset forgets every addition, and makes room for as many again.
    term_decoder_reset(d);
    // Ctrl-C gives its own byte 3 again and not the F10 it was taught.
    EXPECT_EQ(keys_of(d, {{0, "\x03\033Ox"}}), (std::vector<int>{3, TERM_KEY_UP}));
    term_decoder_reset(full);
    for (std::size_t n = 0; n < TERM_ADDED_MAX; ++n)
        ASSERT_TRUE(term_decoder_add(full, "\033[99~", TERM_KEY_F1)) << n;
}

}  // namespace

// Both bounds, 1 and 10000, are accepted. A value outside them falls back to the default and is
// not moved to the nearest bound: 10001 gives 50. The eleven-digit value wouldn't fit a 32-bit
// int, so the range must hold for numbers of that length too.
TEST(EscapeDelay, EscdelayAsksForALongerWaitWithinBounds)
{
    const struct {
        const char* value;
        int ms;
    } cases[] = {
        // clang-format off
        {nullptr, TERM_ESCAPE_DELAY_MS}, {"", TERM_ESCAPE_DELAY_MS},    {"200", 200},
        {"1", 1},                        {"10000", 10000},              {"0", TERM_ESCAPE_DELAY_MS},
        {"10001", TERM_ESCAPE_DELAY_MS}, {"99999999999", TERM_ESCAPE_DELAY_MS},
        {"-5", TERM_ESCAPE_DELAY_MS},    {"25ms", TERM_ESCAPE_DELAY_MS}, {" 25", TERM_ESCAPE_DELAY_MS},
        // clang-format on
    };
    // The message swaps a null value for a fixed text, because a null char pointer must not be
    // streamed.
    for (const auto& c : cases)
        EXPECT_EQ(term_escape_delay(c.value), c.ms) << (c.value != nullptr ? c.value : "(unset)");

    term_decoder d;
    term_decoder_set_escape_delay(d, 300);
    const unsigned char esc = 27;
    term_decoder_feed(d, &esc, 1, 1000);
    // At 1299 the default delay would long have expired, at 1050; the wait to 1300 shows that the
    // setting replaced it.
    EXPECT_EQ(term_decoder_next(d, 1299).ask_again_at, 1300);
    EXPECT_EQ(term_decoder_next(d, 1300).key, 27);
}
