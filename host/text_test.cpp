// Strict UTF-8 both ways with malformed bytes refused, and the filter for outside text: what passes
// as it is, what becomes \xHH, and what does not fit left out whole.
#include <gtest/gtest.h>

#include <string>

#include "host/text.h"

namespace {

using namespace std::string_literals;

std::size_t decode(const std::string& bytes, char32_t& c)
{
    return host_utf8_decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), c);
}

TEST(Utf8, WellFormedCharactersOfEveryLengthBothWays)
{
    struct {
        std::string bytes;
        char32_t c;
    } cases[] = {
        {"A", U'A'},
        {"\0"s, 0},
        {"\x7f", 0x7F},
        {"\xc2\x80", 0x80},
        {"\xc3\xa9", U'\u00E9'},
        {"\xdf\xbf", 0x7FF},
        {"\xe0\xa0\x80", 0x800},
        {"\xe2\x95\x94", U'\u2554'},
        {"\xed\x9f\xbf", 0xD7FF},
        {"\xee\x80\x80", 0xE000},
        {"\xef\xbf\xbf", 0xFFFF},
        {"\xf0\x90\x80\x80", 0x10000},
        {"\xf0\x9f\x96\xa8", 0x1F5A8},
        {"\xf4\x8f\xbf\xbf", 0x10FFFF},
    };
    for (const auto& t : cases) {
        char32_t c = 0xFFFFFFFF;
        EXPECT_EQ(decode(t.bytes + "rest", c), t.bytes.size()) << t.bytes;
        EXPECT_EQ(c, t.c) << t.bytes;
        EXPECT_EQ(host_utf8_length(static_cast<unsigned char>(t.bytes[0])), t.bytes.size()) << t.bytes;
        std::string made = "x";
        host_utf8_append(made, t.c);
        EXPECT_EQ(made, "x" + t.bytes) << t.bytes;
    }
}

TEST(Utf8, MalformedBytesAreNoCharacter)
{
    const std::string cases[] = {
        "",
        "\x80",              // a continuation byte alone
        "\xbf",              //
        "\xc0\x80",          // overlong NUL
        "\xc1\xbf",          // overlong 0x7F
        "\xe0\x9f\xbf",      // overlong 0x7FF
        "\xf0\x8f\xbf\xbf",  // overlong 0xFFFF
        "\xed\xa0\x80",      // a surrogate
        "\xed\xbf\xbf",      //
        "\xf4\x90\x80\x80",  // above U+10FFFF
        "\xf5\x80\x80\x80",  // no lead byte
        "\xff",              //
        "\xe2\x95",          // cut short
        "\xc3",              //
        "\xe2\x41\x94",      // a character that is no continuation
        "\xf0\x9f\x96\x41",  //
    };
    for (const std::string& bytes : cases) {
        char32_t c = 0;
        EXPECT_EQ(decode(bytes, c), 0u) << "\"" << host_shown_text(bytes) << "\"";
    }
    for (unsigned char b : {0x80, 0xBF, 0xC0, 0xC1, 0xF5, 0xFF})
        EXPECT_EQ(host_utf8_length(b), 0u) << int(b);
}

TEST(ShownText, OnlyPrintableTextPassesAsItIs)
{
    struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"LASER.prt", "LASER.prt"},
        {"a\\b \"c\"", "a\\b \"c\""},
        {"\0x"s, "\\x00x"},
        {"\x1b[2J\r\n\x7f", "\\x1B[2J\\x0D\\x0A\\x7F"},
        {"caf\xc3\xa9 \xe2\x95\x94 \xf0\x9f\x96\xa8", "caf\xc3\xa9 \xe2\x95\x94 \xf0\x9f\x96\xa8"},  // é, ╔, a printer
        {"\xc2\x9b"
         "2J",
         "\\xC2\\x9B2J"},  // U+009B, CSI among the C1 controls
        {"\x9b"
         "2J",
         "\\x9B2J"},                                            // the same as one byte
        {"\xc2\xa0", "\xc2\xa0"},                               // the first character after them
        {"\xc0\xaf\xe0\x80\xaf", "\\xC0\\xAF\\xE0\\x80\\xAF"},  // overlong forms
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                    // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},           // above U+10FFFF
        {"\xe2\x95", "\\xE2\\x95"},                             // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host_shown_text(c.text), c.shown) << c.shown;
    }
}

TEST(ShownText, WhatDoesNotFitIsLeftOutWhole)
{
    char out[8];
    EXPECT_EQ(host_shown_text("ab\x1b", 3, out, sizeof out), 6u);
    EXPECT_STREQ(out, "ab\\x1B");
    EXPECT_EQ(host_shown_text("abcd\x1b", 5, out, sizeof out), 4u) << "no half escape";
    EXPECT_STREQ(out, "abcd");
    EXPECT_EQ(host_shown_text("abcdef\xc3\xa9", 8, out, sizeof out), 6u) << "no half character";
    EXPECT_STREQ(out, "abcdef");
}

}  // namespace
