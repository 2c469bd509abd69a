// The dialogue byte for byte on the scripted console: box lines and screens, errors, pauses, yes/no
// answers and typed text, and text widths as the screen shows them.
#include "installer/dialogue.h"
#include "installer/testing/test_support.h"

#include <cstring>

namespace {

// Feeds scripted keys to the dialogue functions and compares the exact bytes they write, and also
// checks the stored screens and the column counts. The helpers rebuild box lines from literal
// widths instead of calling render_line, so a changed layout shows up as a mismatch. Output
// collects in con.output until it is cleared, which tests do between calls they compare
// separately. Keys left unread stay queued for the next call.
std::string box(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "\u2588";
    return s;
}

std::string text_line(int indent, const std::string& text)
{
    std::string inside = std::string(indent, ' ') + text;
    // Pads as render_line does; 58 must follow BOX_INSIDE if that ever changes.
    inside.resize(58, ' ');
    return "        " + box(2) + inside + box(2) + "\n";
}

const std::string BAR = "        " + box(62) + "\n";
const std::string EMPTY = "        " + box(2) + std::string(58, ' ') + box(2) + "\n";

class Dialogue : public installer_test {};

TEST_F(Dialogue, BoxLinesAreSeventyColumnsWithTheFullBlock)
{
    EXPECT_EQ(std::string(BOX_CHAR), "\xE2\x96\x88");
    // Relies on the screen values running from 0 with SCREEN_COUNT last.
    for (int s = 0; s < SCREEN_COUNT; ++s) {
        for (const screen_line* const* l = screen_lines(static_cast<screen_id>(s)); *l; ++l) {
            std::string out = render_line(**l);
            if ((*l)->kind == LINE_BLANK) {
                EXPECT_EQ(out, "\n");
                continue;
            }
            // Columns: 8 blanks, then 62 cells; each full block is 3 bytes of UTF-8.
            std::size_t blocks = 0;
            for (std::size_t p = out.find(BOX_CHAR); p != std::string::npos; p = out.find(BOX_CHAR, p + 3))
                ++blocks;
            // Taking 2 bytes off per block leaves one byte per column plus the line feed. A bar
            // has 8 + 186 + 1 = 195 bytes, less 124 is 71; a framed line has 8 + 12 + 58 + 1 = 79,
            // less 8 is 71.
            EXPECT_EQ(out.size() - blocks * 2, 71u) << "screen " << s << ": " << out;
            if ((*l)->kind == LINE_TEXT) {
                // render_line cuts longer text silently and its output would still be 70 columns
                // wide, so the stored text has to be measured itself.
                EXPECT_LE((*l)->indent + std::strlen((*l)->text), 58u) << (*l)->text;
            }
        }
    }
}

TEST_F(Dialogue, ScreensHaveTheirLineCounts)
{
    // In the order of screen_id, with blank lines counted. A screen added without a number here
    // gets 0 and fails as soon as it has a line.
    const int counts[SCREEN_COUNT] = {9, 9, 9, 9, 11, 19, 15, 10, 7, 7, 9, 8};
    for (int s = 0; s < SCREEN_COUNT; ++s) {
        int n = 0;
        for (const screen_line* const* l = screen_lines(static_cast<screen_id>(s)); *l; ++l)
            ++n;
        EXPECT_EQ(n, counts[s]) << "screen " << s;
    }
}

TEST_F(Dialogue, WelcomeAndCompleteScreensByteForByte)
{
    show_screen(SCREEN_WELCOME_PRINTER);
    EXPECT_EQ(con.output, "\n\n" + BAR + EMPTY + text_line(28, "tm") +
                              text_line(4, "Welcome to the  ORVANTINE   Printer Installation") + EMPTY + BAR + "\n");
    con.output.clear();
    show_screen(SCREEN_COMPLETE);
    EXPECT_EQ(con.output,
              "\n\n" + BAR + EMPTY + text_line(8, "*** ORVANTINE Installation Complete ***") + EMPTY + BAR + "\n");
}

TEST_F(Dialogue, FloppyScreenByteForByte)
{
    show_screen(SCREEN_FLOPPY);
    EXPECT_EQ(con.output, "\n" + BAR + EMPTY + text_line(15, "ORVANTINE FLOPPY INSTALLATION") + EMPTY +
                              text_line(4, "In order to install,  you will need the following") +
                              text_line(7, "diskettes supplied with ORVANTINE:") + EMPTY +
                              text_line(4, "1. Startup Diskette") + text_line(4, "2. System Diskette") +
                              text_line(4, "3. Floppy Dictionary") + EMPTY +
                              text_line(4, "In addition,  you will need to format and label") +
                              text_line(8, "one new diskette in the following manner:") + EMPTY +
                              text_line(4, "4. File Cabinet Diskette") + EMPTY + BAR + "\n");
}

TEST_F(Dialogue, ShowErrorStandsOnTheCurrentLine)
{
    con_write("Type: ");
    show_error("Invalid drive letter");
    EXPECT_EQ(con.output, "Type: \a***** ERROR ***** Invalid drive letter\n");
}

TEST_F(Dialogue, PauseMessageCentresItsPrompt)
{
    // Two keys for three pauses: the third finds the script empty.
    con.type("xy");
    EXPECT_EQ(pause_message("Please insert ORVANTINE Startup Diskette in drive A"), 0);
    // The message has 51 characters, hence (51 - 15) / 2 = 18 blanks before the prompt.
    EXPECT_EQ(con.output,
              "\a\nPlease insert ORVANTINE Startup Diskette in drive A\n" + std::string(18, ' ') + "Strike any key \n");
    con.output.clear();
    EXPECT_EQ(pause_message("Sixteen chars .."), 0);  // (16 - 15) / 2 = 0
    EXPECT_EQ(con.output, "\a\nSixteen chars ..\nStrike any key \n");
    con.output.clear();
    EXPECT_EQ(pause_message("short"), INPUT_ENDED);  // one key each; the script has run out
    // No closing line feed, because pause_message returns before writing it.
    EXPECT_EQ(con.output, "\a\nshort\nStrike any key ");
}

TEST_F(Dialogue, AskYesNoEchoesStepsBackAndIgnoresControls)
{
    // Return, Escape, blank and backspace are all 32 or below and leave no trace in the output; x
    // is echoed and stepped back over; y is accepted.
    con.type("\r\x1b \x08xy");
    EXPECT_EQ(ask_yes_no("Do you have a hard drive?"), 'Y');
    // The accepted key appears as the typed y although the result is the capital.
    EXPECT_EQ(con.output, "\nDo you have a hard drive? (Y/N): x\by\n");

    con.output.clear();
    con.type("N");
    EXPECT_EQ(ask_yes_no("\n\nHave you created a new set of diskettes? "), 'N');
    // The question is written as given: its own two line feeds follow the one ask_yes_no adds, and
    // its trailing blank stands beside the one before (Y/N).
    EXPECT_EQ(con.output, "\n\n\nHave you created a new set of diskettes?  (Y/N): N\n");
}

TEST_F(Dialogue, AskYesNoTakesTheScanCodeOfAnExtendedKeyAsAKey)
{
    // The length 2 is needed because the string would otherwise end at its leading zero byte.
    con.type(std::string("\0H", 2) + "n");  // Up arrow: 0 then 0x48 'H'
    EXPECT_EQ(ask_yes_no("Q"), 'N');
    // The 0 is skipped without echo, while H counts as an ordinary wrong answer.
    EXPECT_EQ(con.output, "\nQ (Y/N): H\bn\n");
}

TEST_F(Dialogue, AskYesNoEndsWhenTheInputDoes)
{
    con.type("abc");
    EXPECT_EQ(ask_yes_no("Q"), INPUT_ENDED);
    EXPECT_EQ(con.output, "\nQ (Y/N): a\bb\bc\b");
}

TEST_F(Dialogue, TextColumnsCountWhatTheScreenShows)
{
    // Sequences that fail to decode are counted byte by byte, so the three bytes of the surrogate
    // make 3 columns, while the valid three-byte characters above make 2 each.
    const std::pair<const char*, std::size_t> cases[] = {
        // clang-format off
        {"PLAIN", 5},
        {"NA\u00cfVE", 5},          // two bytes, one column
        {"\u65e5\u672c", 4},        // wide characters take two columns each
        {"e\u0301", 1},             // a combining accent takes none
        {"\xff\xfe", 2},            // bytes that are no UTF-8 show as one column each
        {"A\xc3", 2},               // a character cut off
        {"\xc0\xaf", 2},            // an overlong form
        {"\xed\xa0\x80", 3},        // a surrogate
        // clang-format on
    };
    for (const auto& [text, columns] : cases)
        EXPECT_EQ(text_columns(text), columns) << text;
}

TEST_F(Dialogue, AskTextSkipsLeadingWhiteSpaceAndKeepsTheLimit)
{
    struct text_case {
        std::string typed;
        std::size_t limit;
        std::string kept;
    };
    // The case with limit 1 and leading blanks shows that blanks are dropped before the limit
    // applies; the other order would keep nothing. In the last case 999 + 2 characters are cut to
    // 1000, which loses the y before the blanks go.
    const text_case cases[] = {
        {"   epson  ", 13, "epson  "},  // trailing blanks stay
        {"cd", 1, "c"},
        {"  d", 1, "d"},
        {"", 13, ""},
        {"\t\f\v\r x", 13, "x"},
        {"ABCDEFGHIJKLMNOP", 13, "ABCDEFGHIJKLM"},
        {std::string(999, ' ') + "xy", 13, "x"},  // the line store holds 1000 characters
    };
    for (const text_case& c : cases) {
        con.output.clear();
        // The line feed ends the typed line, so the empty case is an empty answer with result 0,
        // not the end of input.
        con.type(c.typed + "\n");
        std::string got;
        EXPECT_EQ(ask_text("Type it", got, c.limit), static_cast<int>(c.kept.size()));
        EXPECT_EQ(got, c.kept);
        // The same for each case, since ask_text does not write the typed text back itself.
        EXPECT_EQ(con.output, "\nType it and strike Enter: \n");
    }
    std::string got;
    // Each case used up its own line, so nothing is left to read here.
    EXPECT_EQ(ask_text("Type it", got, 13), INPUT_ENDED);
}

}  // namespace
