#include <gtest/gtest.h>

#include <string>

#include "editor/shown.h"

namespace {

using namespace std::string_literals;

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
        EXPECT_EQ(shown_text(c.text), c.shown) << c.shown;
    }
}

TEST(ShownText, WhatDoesNotFitIsLeftOutWhole)
{
    char out[8];
    EXPECT_EQ(shown_text("ab\x1b", 3, out, sizeof out), 6u);
    EXPECT_STREQ(out, "ab\\x1B");
    EXPECT_EQ(shown_text("abcd\x1b", 5, out, sizeof out), 4u) << "no half escape";
    EXPECT_STREQ(out, "abcd");
    EXPECT_EQ(shown_text("abcdef\xc3\xa9", 8, out, sizeof out), 6u) << "no half character";
    EXPECT_STREQ(out, "abcdef");
}

}  // namespace
