// The terminal platform in a real terminal: termcheck run under tmux (and on a bare
// pseudo-terminal where tmux cannot close its input), keys sent as a user types them, the screen
// read back with its colours.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/tmux_session.h"

using e2e::tmux_session;

namespace {

// Runs termcheck in a terminal, types at it, and compares what the terminal then holds (text,
// styles, cursor, modes, exit status) with tables kept here. The tables mirror termcheck's own
// layout: glyphs on rows 4-11, samples on rows 14-24, the key count and last value on row 1, so a
// change there must be made here too. A typical test starts a session, waits for text that proves
// the screen was drawn, sends input, and waits for the key count to rise before it reads the
// screen. Without those waits a test would read a stale screen.
const std::string termcheck = TERMCHECK_PATH;

// The code page 437 rows as termcheck shows them: "XX " and 32 characters (code 0 blank).
// clang-format off
const char* const cp437_rows[8] = {
    "00  ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼",
    "20  !\"#$%&'()*+,-./0123456789:;<=>?",
    "40 @ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",
    "60 `abcdefghijklmnopqrstuvwxyz{|}~⌂",
    "80 ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ",
    "A0 áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "C0 └┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",
    "E0 αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
};
// clang-format on

tmux_session::options at(const std::string& term, int width = 80, int height = 25)
{
    // The default of 80 by 25 is the smallest size that shows termcheck's screen instead of the
    // notice. The locale goes first in the list; the C locale test appends a second LC_ALL and
    // relies on the later entry winning.
    tmux_session::options o;
    o.term = term;
    o.width = width;
    o.height = height;
    o.env = {{"LC_ALL", "C.UTF-8"}};
    return o;
}

std::string row_text(tmux_session& s, int row)
{
    // A row beyond the captured ones reads as empty, so a short capture fails a comparison instead
    // of indexing past the end. A negative row is not caught.
    auto rows = s.rows();
    return row < static_cast<int>(rows.size()) ? rows[row] : std::string();
}

int termcheck_pid(tmux_session& s)
{
    // Stays 0 when row 0 does not hold the heading. Callers must check for that before kill(),
    // since process 0 there means the test's own process group.
    int pid = 0;
    std::sscanf(row_text(s, 0).c_str(), "TERMCHECK PID %d", &pid);
    return pid;
}

// Waits for termcheck to show its `count`th key and returns that key's value line.
std::string key_line(tmux_session& s, int count)
{
    // The blank after the count keeps key 1 from matching "KEYS 10". The value is left out of the
    // wait on purpose: a key with the wrong value ends the wait at once and shows up in the
    // caller's comparison, and after a timeout the caller sees whatever row 1 holds.
    std::string want = "KEYS " + std::to_string(count) + " LAST ";
    s.wait_for_text(want);
    return row_text(s, 1);
}

std::string expect_key(int count, int value)
{
    // Key 1 with value 0x144 gives "KEYS 1 LAST 0144". termcheck writes one more blank after the
    // digits, which is absent here because rows are read back without trailing blanks.
    char buf[40];
    std::snprintf(buf, sizeof buf, "KEYS %d LAST %04X", count, value);
    return buf;
}

void expect_cp437_rows(tmux_session& s)
{
    // Row 11 is the last one read, hence at least 12 rows. A failed ASSERT leaves only this
    // helper, and the calling test goes on. The failure message names the row by its first code in
    // hex, so r = 5 reads "a0".
    auto rows = s.rows();
    ASSERT_GE(rows.size(), 12u);
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(rows[4 + r], cp437_rows[r]) << "row of code " << std::hex << r * 32;
}

// ---- keys -----------------------------------------------------------------------------------

struct key_case {
    const char* name;  // tmux key name, or the bytes to type when `literal`
    bool literal;
    // The number termcheck shows: the byte itself for a plain key, or 0x100 plus the second byte
    // when the first is 0. F1 arrives as 0, 0x3B and so counts as 0x13B.
    int value;
};

// clang-format off
const key_case key_cases[] = {
    {"F1", false, 0x13B},      {"F2", false, 0x13C},     {"F3", false, 0x13D},
    {"F4", false, 0x13E},      {"F5", false, 0x13F},     {"F6", false, 0x140},
    {"F7", false, 0x141},      {"F8", false, 0x142},     {"F9", false, 0x143},
    {"F10", false, 0x144},     {"F11", false, 0x185},    {"F12", false, 0x186},
    {"Home", false, 0x147},    {"Up", false, 0x148},     {"PPage", false, 0x149},
    {"Left", false, 0x14B},    {"Right", false, 0x14D},  {"End", false, 0x14F},
    {"Down", false, 0x150},    {"NPage", false, 0x151},  {"IC", false, 0x152},
    {"DC", false, 0x153},      {"BTab", false, 0x10F},   {"Tab", false, 0x09},
    {"BSpace", false, 0x08},   {"C-h", false, 0x08},     {"Enter", false, 0x0D},
    {"C-j", false, 0x0D},      {"Escape", false, 0x1B},  {"a", false, 0x61},
    {"M-a", false, 0x11E},     {"M-z", false, 0x12C},    {"M-Q", false, 0x110},
    {"M-1", false, 0x178},     {"C-c", false, 0x144},    {"C-Space", false, 0x103},
    // Home and End as the common terminals send them, whatever TERM says.
    {"\033[1~", true, 0x147},  {"\033[4~", true, 0x14F}, {"\033[H", true, 0x147},
    {"\033[F", true, 0x14F},   {"\033OH", true, 0x147},  {"\033OF", true, 0x14F},
    {"\033[7~", true, 0x147},  {"\033[8~", true, 0x14F}, {"\033OP", true, 0x13B},
    {"\033[11~", true, 0x13B}, {"\033[[A", true, 0x13B}, {"\033[3~", true, 0x153},
    {"\x7f", true, 0x08},      {"é", true, 0x82},
};
// clang-format on

class TerminalKeys : public ::testing::TestWithParam<const char*> {};

// All keys go through one session with a running count, so a key that yields two values or none
// also upsets the ones after it. Each key is waited for before the next is sent; otherwise Escape
// followed by "a" could be taken for Alt-a, which a terminal sends as the same two bytes.
TEST_P(TerminalKeys, EveryKeyGivesItsIbmKeyValue)
{
    tmux_session s;
    ASSERT_TRUE(s.start({termcheck}, at(GetParam())));
    ASSERT_TRUE(s.wait_for_text("KEYS 0 LAST 0000"));
    int count = 0;
    for (const auto& k : key_cases) {
        if (k.literal)
            s.send_literal(k.name);
        else
            s.send_keys({k.name});
        // The message below skips the first byte of a literal, which for the sequences is the ESC,
        // so that a failure does not send control codes to the developer's own terminal: "\033OP"
        // is reported as "OP".
        ++count;
        EXPECT_EQ(key_line(s, count), expect_key(count, k.value)) << "key " << k.name + (k.literal ? 1 : 0);
    }
}

// That nothing arrived cannot be waited for, so an ordinary "b" is sent last. It must be key
// number 1 with value 0x62; a byte leaking from either sequence would have taken that number
// first.
TEST_P(TerminalKeys, SequencesNoEntryKnowsGiveNoKeys)
{
    tmux_session s;
    ASSERT_TRUE(s.start({termcheck}, at(GetParam())));
    ASSERT_TRUE(s.wait_for_text("KEYS 0 LAST 0000"));
    s.send_literal("\033[99~");
    s.send_literal("\033[1;9Q");
    s.send_keys({"b"});
    EXPECT_EQ(key_line(s, 1), expect_key(1, 0x62));
}

// Bytes as a terminal writes them: each part one write, a little after the one before (well
// within the Esc delay, as the parts of one sequence come over a slow link).
void send_writes(tmux_session& s, const std::vector<std::string>& parts)
{
    // One send_keys call per part keeps the parts separate writes; the pause comes only between
    // parts, not before the first.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> args = {"-H"};
        // Each byte becomes its own two-digit hex argument, so "\033[2" is sent as -H 1b 5b 32 and
        // tmux looks up no key names. The loop variable must be unsigned: a signed byte from 0x80
        // up would print as eight digits and overrun the two that fit in the buffer.
        for (unsigned char c : parts[i]) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", c);
            args.push_back(hex);
        }
        s.send_keys(args);
    }
}

// A long Esc delay, as on a slow link: the parts come 10 ms apart, and a loaded test machine may
// take far longer to pass them on.
tmux_session::options slow_link(const std::string& term)
{
    // ESCDELAY is in milliseconds, so the limit is a hundred times the gap between parts. A lone
    // Escape would take that long to be recognised, which is why the ordinary key tests do not use
    // these options.
    tmux_session::options o = at(term);
    o.env.emplace_back("ESCDELAY", "1000");
    return o;
}

TEST(TerminalSplitKeys, SequencesSplitAcrossWritesDecodeAsIfWhole)
{
    tmux_session s;
    ASSERT_TRUE(s.start({termcheck}, slow_link("xterm-256color")));
    ASSERT_TRUE(s.wait_for_text("KEYS 0 LAST 0000"));
    // None of these may give a key. The X10 report is the awkward one: three position bytes follow
    // its "M", here a blank, "#" and "(", and they would pass for typed characters if the sequence
    // were thought complete at the "M".
    const std::vector<std::vector<std::string>> swallowed = {
        {"\033[<0;1", "0;10M"},    // a mouse report
        {"\033[12;", "99z"},       // a sequence no terminal key sends
        {"\033]0;ti", "tle\007"},  // a window title
        {"\033[M", " #("},         // an X10 mouse report
        {"\033O1", "2;5P"},        // SS3 with parameters
    };
    for (const auto& parts : swallowed)
        send_writes(s, parts);
    // F10, split in the middle of its number. Being counted as key 1 proves that the sequences
    // above gave nothing, and "b" as key 2 proves that no tail of this one was left over.
    send_writes(s, {"\033[2", "1~"});
    EXPECT_EQ(key_line(s, 1), expect_key(1, 0x144));
    s.send_keys({"b"});
    EXPECT_EQ(key_line(s, 2), expect_key(2, 0x62));
}

TEST(TerminalSplitKeys, RxvtKeypadWithNumLockOff)
{
    // With Num Lock off the keypad sends ESC O and a letter, which must give the cursor key
    // printed on the same PC key: "w" is the 7, so Home, 0x147.
    tmux_session s;
    ASSERT_TRUE(s.start({termcheck}, slow_link("rxvt-unicode-256color")));
    ASSERT_TRUE(s.wait_for_text("KEYS 0 LAST 0000"));
    const struct {
        char letter;
        int value;
    } keypad[] = {
        {'p', 0x152}, {'q', 0x14F}, {'r', 0x150}, {'s', 0x151}, {'t', 0x14B}, {'v', 0x14D},
        {'w', 0x147}, {'x', 0x148}, {'y', 0x149}, {'n', 0x153}, {'M', 0x0D},
    };
    int count = 0;
    for (const auto& k : keypad) {
        send_writes(s, {std::string("\033O") + k.letter});
        ++count;
        EXPECT_EQ(key_line(s, count), expect_key(count, k.value)) << "ESC O " << k.letter;
    }
    send_writes(s, {"\033Ou"});  // 5: no key on a PC keypad
    // The 5 must not be counted, so "b" takes the number right after the eleven keys above, 12.
    s.send_keys({"b"});
    EXPECT_EQ(key_line(s, count + 1), expect_key(count + 1, 0x62));
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalKeys, ::testing::Values("xterm-256color", "tmux-256color", "screen", "vt100"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "xterm-256color" becomes "xterm_256color".
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

// ---- characters and colours -----------------------------------------------------------------

class TerminalGlyphs : public ::testing::TestWithParam<const char*> {};

// In a UTF-8 locale the locale decides the glyphs, not TERM, so even vt100 must show the same rows
// as the others. "COLOURS" is drawn below the glyph rows, so once it is visible they are there
// too.
TEST_P(TerminalGlyphs, EveryCodePageCharacterShowsAsItsGlyph)
{
    tmux_session s;
    ASSERT_TRUE(s.start({termcheck}, at(GetParam())));
    ASSERT_TRUE(s.wait_for_text("COLOURS"));
    expect_cp437_rows(s);
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalGlyphs, ::testing::Values("xterm-256color", "screen", "vt100"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

// In a locale other than UTF-8: the terminal's line-drawing set (as its glyphs) where it has the
// character, the nearest ASCII where not.
// clang-format off
const char* const c_locale_rows_line_drawing[8] = {
    "00  ???◆??*?o?????*><|!PS-|^v><L-^v",
    "20  !\"#$%&'()*+,-./0123456789:;<=>?",
    "40 @ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",
    "60 `abcdefghijklmnopqrstuvwxyz{|}~?",
    "80 CueaaaaceeeiiiAAEaAooouuyOUc£YPf",
    "A0 aiounNao?--?\?!<>▒▒▒│┤┤┤┐┐┤│┐┘┘┘┐",
    "C0 └┴┬├─┼├├└┌┴┬├─┼┴┴┬┬└└┌┌┼┼┘┌#####",
    "E0 asGπSsutFOOd?fen=±≥≤||/~°··vn2#",
};
// clang-format on
// clang-format off
const char* const c_locale_rows_ascii[8] = {
    "00  ??????*?o?????*><|!PS-|^v><L-^v",
    "20  !\"#$%&'()*+,-./0123456789:;<=>?",
    "40 @ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",
    "60 `abcdefghijklmnopqrstuvwxyz{|}~?",
    "80 CueaaaaceeeiiiAAEaAooouuyOUcLYPf",
    "A0 aiounNao?--?\?!<>###|++++++|+++++",
    "C0 ++++-++++++++-+++++++++++++#####",
    "E0 asGnSsutFOOd?fen=+><||/~o..vn2#",
};
// clang-format on

// A terminal entry compiled into `dir` (for TERMINFO); false when tic fails.
bool compile_terminfo(const std::string& dir, const std::string& source)
{
    // The entry is found only if the program's TERMINFO names the same directory. Both sources
    // used here build on xterm-256color, so that entry must be installed on the test machine.
    const std::string file = dir + "/terminfo.src";
    return e2e::write_file(file, source) && e2e::run_command({"tic", "-x", "-o", dir, file}).status == 0;
}

// xterm without the line-drawing set.
const char* const xterm_without_line_drawing =
    "xterm-noacs|xterm without line drawing,\n\tacsc@, smacs@, rmacs@, enacs@, use=xterm-256color,\n";

// One terminal to try under LC_ALL=C, with the eight glyph rows expected from it. `entry` is null
// when the system's own terminfo has the type.
struct c_locale_case {
    const char* name;
    const char* term;
    const char* entry;  // compiled with tic, when given
    const char* const* rows;
};

const c_locale_case c_locale_cases[] = {
    {"LineDrawingSet", "xterm-256color", nullptr, c_locale_rows_line_drawing},
    {"NoLineDrawingSet", "xterm-noacs", xterm_without_line_drawing, c_locale_rows_ascii},
};

class TerminalInTheCLocale : public ::testing::TestWithParam<c_locale_case> {};

TEST_P(TerminalInTheCLocale, EveryCodePageCharacterShowsAsTheTerminalCanDrawIt)
{
    const c_locale_case& c = GetParam();
    tmux_session s;
    tmux_session::options o = at(c.term);
    o.env.emplace_back("LC_ALL", "C");
    // The entry must be compiled before the session starts, because termcheck looks its terminal
    // up once, at startup.
    if (c.entry != nullptr) {
        ASSERT_TRUE(compile_terminfo(s.directory(), c.entry));
        o.env.emplace_back("TERMINFO", s.directory());
    }
    ASSERT_TRUE(s.start({termcheck}, o));
    ASSERT_TRUE(s.wait_for_text("COLOURS"));
    const auto rows = s.styled_rows();
    ASSERT_GE(rows.size(), 12u);
    for (int r = 0; r < 8; ++r) {
        std::string shown;
        for (const auto& cell : rows[4 + r])
            shown += cell.text;
        // Styled rows may end in blanks and the tables do not: code FF shows as a blank here and
        // is left off the last row. For a row of blanks only, find_last_not_of gives npos, which
        // plus 1 wraps to 0 and empties the string.
        shown.erase(shown.find_last_not_of(' ') + 1);
        EXPECT_EQ(shown, c.rows[r]) << "row of code " << std::hex << r * 32;
    }
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalInTheCLocale, ::testing::ValuesIn(c_locale_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct look {
    int attr;
    int fg, bg;  // ANSI, -1 the terminal's default
    // When `shown` is false the sample must read as blanks, and the colours and other flags are
    // not compared.
    bool bold, underline, blink, reverse, shown;
};

// Entry i is compared with screen row 14 + i, so `looks` must follow the order of termcheck's
// sample_attrs. The label is checked first, and a mismatch stops the comparison, since the styles
// would then belong to another attribute. The label fills columns 0-7 and the sample columns 8-13;
// the style is read from the first letter only.
void expect_samples(tmux_session& s, const std::vector<look>& looks)
{
    auto rows = s.styled_rows();
    ASSERT_GE(rows.size(), 25u);
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const look& l = looks[i];
        const auto& row = rows[14 + i];
        std::string label;
        for (int c = 0; c < 8; ++c)
            label += c < static_cast<int>(row.size()) ? row[c].text : " ";  // blanks end trimmed
        char want[16];
        std::snprintf(want, sizeof want, "ATTR %02X ", l.attr);
        ASSERT_EQ(label, want);
        std::string sample;
        for (int c = 8; c < 14; ++c)
            sample += c < static_cast<int>(row.size()) ? row[c].text : " ";
        EXPECT_EQ(sample, l.shown ? "SAMPLE" : "      ") << want;
        if (!l.shown)
            continue;
        const e2e::styled_cell& cell = row[8];
        EXPECT_EQ(cell.fg, l.fg) << want;
        EXPECT_EQ(cell.bg, l.bg) << want;
        EXPECT_EQ(cell.bold, l.bold) << want;
        EXPECT_EQ(cell.underline, l.underline) << want;
        EXPECT_EQ(cell.blink, l.blink) << want;
        EXPECT_EQ(cell.reverse, l.reverse) << want;
    }
}

// The PC and ANSI number red and blue the other way round. 0x1E has background 1 (PC blue, ANSI 4)
// and foreground 0xE, brown plus the bright bit, so ANSI 3 and bold. 0x07, 0x0F and 0x70 keep the
// terminal's default colours, with 0x70 shown by reverse video.
TEST(TerminalColours, ColourTerminalShowsThePcColoursInIbmOrder)
{
    for (const char* term : {"xterm-256color", "screen"}) {
        SCOPED_TRACE(term);
        tmux_session s;
        ASSERT_TRUE(s.start({termcheck}, at(term)));
        // The label of the last sample row, so the rows above it are on the screen as well.
        ASSERT_TRUE(s.wait_for_text("ATTR 74"));
        EXPECT_NE(row_text(s, 0).find("ADAPTER COLOUR"), std::string::npos);
        // ANSI numbers: 1 red, 2 green, 3 yellow (the PC's brown), 4 blue.
        expect_samples(s, {
                              {0x07, -1, -1, false, false, false, false, true},
                              {0x0F, -1, -1, true, false, false, false, true},
                              {0x70, -1, -1, false, false, false, true, true},
                              {0x1E, 3, 4, true, false, false, false, true},
                              {0x4F, 7, 1, true, false, false, false, true},
                              {0x01, 4, 0, false, false, false, false, true},
                              {0x09, 4, 0, true, false, false, false, true},
                              {0x00, 0, 0, false, false, false, false, true},
                              {0x8E, 3, 0, true, false, true, false, true},
                              {0x2A, 2, 2, true, false, false, false, true},
                              {0x74, 1, 7, false, false, false, false, true},
                          });
    }
}

// Without colours only the monochrome meanings remain: 0x01 and 0x09 are underlined, 0x70 alone is
// reversed, and 0x00 is invisible, so its sample must read as blanks. 0x1E loses its blue
// background and keeps only bold.
TEST(TerminalColours, TerminalWithoutColoursShowsTheMonochromeAdapter)
{
    tmux_session s;
    ASSERT_TRUE(s.start({termcheck}, at("vt100")));
    ASSERT_TRUE(s.wait_for_text("ATTR 74"));
    EXPECT_NE(row_text(s, 0).find("ADAPTER MONO"), std::string::npos);
    // The editor's fields (0x07 labels, 0x01 fields, 0x70 the active one, 0x0F headings) all
    // stay readable.
    expect_samples(s, {
                          {0x07, -1, -1, false, false, false, false, true},
                          {0x0F, -1, -1, true, false, false, false, true},
                          {0x70, -1, -1, false, false, false, true, true},
                          {0x1E, -1, -1, true, false, false, false, true},
                          {0x4F, -1, -1, true, false, false, false, true},
                          {0x01, -1, -1, false, true, false, false, true},
                          {0x09, -1, -1, true, true, false, false, true},
                          {0x00, -1, -1, false, false, false, false, false},
                          {0x8E, -1, -1, true, false, true, false, true},
                          {0x2A, -1, -1, true, false, false, false, true},
                          {0x74, -1, -1, false, false, false, false, true},
                      });
}

TEST(TerminalScreen, CursorStandsWhereTheProgramPutIt)
{
    tmux_session s;
    ASSERT_TRUE(s.start({termcheck}, at("xterm-256color")));
    ASSERT_TRUE(s.wait_for_text("KEYS 0 LAST 0000"));
    // "KEYS 0 LAST 0000 " is 17 characters long, so the cursor stands in column 17 of row 1; the
    // final 1 means it is visible. A one-digit count keeps the length, so the position is the same
    // after F10.
    EXPECT_EQ(s.pane_format("#{cursor_x},#{cursor_y},#{cursor_flag}"), "17,1,1");
    s.send_keys({"F10"});
    ASSERT_EQ(key_line(s, 1), expect_key(1, 0x144));
    EXPECT_EQ(s.pane_format("#{cursor_x},#{cursor_y}"), "17,1");
}

// The one-cell field in reverse video under the underline cursor: where the terminal is asked for
// the underline (tmux-256color, xterm-256color), its colours are swapped while the cursor stands
// on it, so that the cursor shows; where it is not (screen), the terminal's own cursor stays, and
// so does the field.
TEST(TerminalScreen, OneCellFieldUnderTheCursorShowsTheCursor)
{
    const struct {
        const char* term;
        bool swapped;
    } cases[] = {{"tmux-256color", true}, {"xterm-256color", true}, {"screen", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        tmux_session s;
        ASSERT_TRUE(s.start({termcheck}, at(c.term)));
        ASSERT_TRUE(s.wait_for_text("ATTR 74"));
        auto field = [&] { return s.styled_rows().at(2).at(6); };
        EXPECT_TRUE(field().reverse);
        s.send_keys({"C-f"});
        ASSERT_TRUE(s.wait_for([&](const std::string&) { return s.pane_format("#{cursor_x},#{cursor_y}") == "6,2"; }));
        EXPECT_EQ(field().text, "N");
        EXPECT_EQ(field().reverse, !c.swapped);
        // The cursor goes, and the field is itself again.
        s.send_keys({"a"});
        ASSERT_EQ(key_line(s, 1), expect_key(1, 'a'));
        EXPECT_TRUE(field().reverse);
    }
}

// ---- terminal size --------------------------------------------------------------------------

bool shows_notice(const std::string& screen)
{
    // Both halves matter: the notice must have come and the program's screen must have gone, or
    // the wait could end while the two are mixed.
    return screen.find("too small") != std::string::npos && screen.find("TERMCHECK") == std::string::npos;
}

// On 23 rows (tmux in a terminal of 24) the first and the last row of the screen go, unless the
// cursor stands there: its row is always in view.
TEST(TerminalSize, On23RowsTheEdgesGoAndTheCursorsRowStaysInView)
{
    tmux_session s;
    ASSERT_TRUE(s.start({termcheck}, at("tmux-256color", 80, 23)));
    ASSERT_TRUE(s.wait_for_text("KEYS 0 LAST 0000"));
    ASSERT_TRUE(s.wait_for_text("ATTR 2A"));
    auto rows = s.rows();
    ASSERT_EQ(rows.size(), 23u);
    EXPECT_EQ(rows[0], expect_key(0, 0)) << "the screen's row 1 on top";
    EXPECT_EQ(rows[22], "ATTR 2A SAMPLE") << "its row 23 at the bottom";
    EXPECT_EQ(s.pane_format("#{cursor_x},#{cursor_y}"), "17,0");

    s.send_keys({"C-b"});  // the cursor to the last row
    ASSERT_TRUE(s.wait_for_text("ATTR 74 SAMPLE"));
    rows = s.rows();
    EXPECT_EQ(rows[0], "FIELD N");
    EXPECT_EQ(rows[22], "ATTR 74 SAMPLE");
    EXPECT_EQ(s.pane_format("#{cursor_x},#{cursor_y}"), "0,22");

    s.send_keys({"F1"});  // back after the key line
    ASSERT_TRUE(s.wait_for([&](const std::string&) { return s.rows()[0] == expect_key(1, 0x13B); })) << s.capture();
    EXPECT_EQ(s.pane_format("#{cursor_x},#{cursor_y}"), "17,0");
}

TEST(TerminalSize, SmallTerminalShowsANoticeUntilItIsLargeEnough)
{
    tmux_session s;
    ASSERT_TRUE(s.start({termcheck}, at("xterm-256color", 60, 20)));
    ASSERT_TRUE(s.wait_for(shows_notice));
    for (const auto& line : s.rows())
        EXPECT_LE(line.size(), 60u) << line;  // the notice is broken to fit
    EXPECT_NE(s.capture().find("60 columns by 20 rows"), std::string::npos);

    // termcheck draws its screen once, at the start, when only the notice was visible. What
    // appears now must therefore come from the platform's stored copy, not from a redraw by the
    // program.
    s.resize(80, 25);
    ASSERT_TRUE(s.wait_for_text("TERMCHECK"));
    ASSERT_TRUE(s.wait_for_text("ATTR 74"));
    EXPECT_EQ(s.capture().find("too small"), std::string::npos);
    expect_cp437_rows(s);
    s.send_keys({"F1"});
    EXPECT_EQ(key_line(s, 1), expect_key(1, 0x13B));
}

TEST(TerminalSize, ResizeRepaintsTheScreenInPlaceAndDropsKeysWhileTooSmall)
{
    tmux_session s;
    ASSERT_TRUE(s.start({termcheck}, at("tmux-256color")));
    ASSERT_TRUE(s.wait_for_text("ATTR 74"));
    s.send_keys({"F1"});
    ASSERT_EQ(key_line(s, 1), expect_key(1, 0x13B));

    // One column too few is enough to bring up the notice.
    s.resize(79, 25);
    ASSERT_TRUE(s.wait_for(shows_notice));
    s.send_keys({"a"});  // nobody can see what it would do
    s.resize(12, 3);
    ASSERT_TRUE(s.wait_for_text("is too"));  // as much of the notice as fits

    // Larger than needed in both directions: the picture must stay at the top left and the rows
    // below it blank. Row 1 still showing key 1 proves that the "a" was dropped, and F2 must then
    // be key 2.
    s.resize(100, 30);
    ASSERT_TRUE(s.wait_for_text("TERMCHECK"));
    ASSERT_TRUE(s.wait_for_text("ATTR 74"));
    auto rows = s.rows();
    ASSERT_GE(rows.size(), 25u);
    EXPECT_EQ(rows[0].rfind("TERMCHECK PID", 0), 0u);
    EXPECT_EQ(rows[1], expect_key(1, 0x13B));
    EXPECT_EQ(rows[24], "ATTR 74 SAMPLE");
    for (std::size_t r = 25; r < rows.size(); ++r)
        EXPECT_EQ(rows[r], "") << "row " << r;
    expect_cp437_rows(s);

    s.send_keys({"F2"});
    EXPECT_EQ(key_line(s, 2), expect_key(2, 0x13C));
}

// ---- the terminal given back ----------------------------------------------------------------

void expect_terminal_given_back(tmux_session& s)
{
    // The modes can be compared only after the program has ended. The check for empty comes first
    // because two failed readings would be equal and prove nothing. The pane formats then confirm
    // that the alternate screen is left, the cursor is visible, and the cursor keys are out of
    // application mode.
    ASSERT_TRUE(s.wait_for_text("__PROGRAM_ENDED__"));
    EXPECT_FALSE(s.modes_before().empty());
    EXPECT_EQ(s.modes_after(), s.modes_before());
    EXPECT_EQ(s.pane_format("#{alternate_on}"), "0");
    EXPECT_EQ(s.pane_format("#{cursor_flag}"), "1");
    EXPECT_EQ(s.pane_format("#{keypad_cursor_flag}"), "0");
}

TEST(TerminalGiveBack, NormalEnd)
{
    tmux_session s;
    ASSERT_TRUE(s.start({termcheck}, at("xterm-256color")));
    ASSERT_TRUE(s.wait_for_text("KEYS 0 LAST 0000"));
    // Ctrl-Q is also the terminal's XON character, so it reaches termcheck only while output flow
    // control is off.
    s.send_keys({"C-q"});
    EXPECT_EQ(s.wait_for_exit(), 0);
    expect_terminal_given_back(s);
}

class TerminalSignals : public ::testing::TestWithParam<int> {};

TEST_P(TerminalSignals, SignalRunsTheAbortHookAndGivesTheTerminalBack)
{
    int sig = GetParam();
    tmux_session s;
    std::string hook = s.directory() + "/hook-ran";
    ASSERT_TRUE(s.start({termcheck, "--hook", hook}, at("xterm-256color")));
    ASSERT_TRUE(s.wait_for_text("KEYS 0 LAST 0000"));
    // The signal goes to the process named on the screen, and only once termcheck is reading keys.
    // The match with the session's own idea of the program ensures that the exit status awaited
    // below is that of the process signalled.
    int pid = termcheck_pid(s);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(s.program_pid(), pid);
    ASSERT_EQ(kill(pid, sig), 0);
    // A shell reports death by signal as 128 plus its number, so SIGTERM (15) gives 143. Had the
    // handler simply called exit, a status of its own choosing would appear instead.
    EXPECT_EQ(s.wait_for_exit(), 128 + sig);  // ended by the signal itself
    EXPECT_TRUE(std::filesystem::exists(hook));
    expect_terminal_given_back(s);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignals, ::testing::Values(SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(TerminalGiveBack, ClosedTerminalEndsTheRunWithStatusOne)
{
    e2e::temp_dir dir;
    std::string hook = dir.file("hook-ran");
    e2e::pty_process p({termcheck, "--hook", hook}, "xterm-256color");
    ASSERT_TRUE(p.running_ok());
    ASSERT_TRUE(p.read_until("TERMCHECK"));
    ASSERT_TRUE(p.read_until("SAMPLE"));
    // From here termcheck's read_byte reports the end of input, and its main loop runs the hook,
    // restores the terminal and returns 1.
    p.close_terminal();
    EXPECT_EQ(p.wait_for_exit(5000), 1);  // and no spinning on a dead terminal
    EXPECT_TRUE(std::filesystem::exists(hook));
}

TEST(TerminalStart, WithoutATerminalSaysSoInOneLine)
{
    e2e::command_result r = e2e::run_command({termcheck});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "termcheck: standard input and output must be a terminal\n");

    // Input from a terminal, output into a pipe.
    e2e::pty_process p({termcheck}, "xterm-256color", true);
    ASSERT_TRUE(p.running_ok());
    EXPECT_EQ(p.wait_for_exit(5000), 1);
    // Collects what was still unread when the program ended. The result is ignored because the
    // comparison below shows any shortfall.
    p.read_until("\n", 1000);
    EXPECT_EQ(p.output(), "termcheck: standard input and output must be a terminal\n");
}

// Drawn on blind, such a terminal would show nothing of use.
TEST(TerminalStart, TerminalThatCannotPlaceTheCursorIsRefusedInOneLine)
{
    e2e::temp_dir dir;
    ASSERT_TRUE(compile_terminfo(dir.path(), "nocup|xterm without cursor addressing,\n\tcup@, use=xterm-256color,\n"));
    // "dumb" is not in the private directory and comes from the system's terminfo; "nocup" exists
    // only there, as xterm-256color with cursor addressing cancelled.
    for (const char* term : {"dumb", "nocup"}) {
        SCOPED_TRACE(term);
        e2e::pty_process p({termcheck}, term, false, {{"TERMINFO", dir.path()}});
        ASSERT_TRUE(p.running_ok());
        EXPECT_EQ(p.wait_for_exit(5000), 1);
        p.read_until("\n", 1000);
        // The message passes through the terminal this time, which turns the newline into "\r\n";
        // into the pipe above it stayed "\n".
        EXPECT_EQ(p.output(), "termcheck: cannot drive a terminal of type \"" + std::string(term) +
                                  "\": it cannot place the cursor\r\n");
    }
}

TEST(TerminalStart, UnknownTerminalTypeSaysSoInOneLine)
{
    // curses leaks its half-made screen when the type is unknown; under LeakSanitizer that
    // would be the exit status, not ours.
    e2e::temp_dir dir;
    std::string suppressions = dir.file("lsan.supp");
    ASSERT_TRUE(e2e::write_file(suppressions, "leak:new_prescr\n"));
    e2e::pty_process p({termcheck}, "no-such-terminal-type", false, {{"LSAN_OPTIONS", "suppressions=" + suppressions}});
    ASSERT_TRUE(p.running_ok());
    EXPECT_EQ(p.wait_for_exit(5000), 1);
    p.read_until("\n", 1000);
    // Only the part naming the terminal type is required; the reason that follows it is left open.
    EXPECT_NE(p.output().find("termcheck: cannot drive a terminal of type \"no-such-terminal-type\""),
              std::string::npos)
        << p.output();
}

}  // namespace
