// Values rewritten between the two code modes, and the code 95 held while an ASCII page shows it as
// the blank, until the field is typed over.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"

namespace {

constexpr int BOLD_ON = 3;

// The editor's value pointers lead into `block`, so it is a member that lives as long as the test.
// pages_build has to come before values_attach because it gives the size to allocate.
class ValueConvert : public ::testing::Test {
protected:
    void SetUp() override
    {
        editor_state_reset();
        block.assign(static_cast<size_t>(pages_build()), 0);
        values_attach(block.data());
    }
    // Copies the text without its terminator over a blanked field, so the rest stays underscores:
    // "65" in a field of size 4 becomes "65_".
    void set(const char* text, int size)
    {
        field_blank(g_editor.value[BOLD_ON], size);
        std::memcpy(g_editor.value[BOLD_ON], text, std::strlen(text));
    }
    std::string value() const { return g_editor.value[BOLD_ON]; }
    std::vector<char> block;
};

// Decimal values are taken modulo 256, so 300 becomes 44, a comma, and 351 becomes 95. In "1_3"
// the number ends at the blank, which gives 1. The code 0 becomes an empty ASCII value and comes
// back as "0__", whereas a blank field stays blank both ways.
TEST_F(ValueConvert, DecimalToAsciiAndBack)
{
    struct {
        const char* decimal;
        std::string ascii;
        const char* back;
    } cases[] = {
        // clang-format off
        {"65", "A", "65_"},   {"300", ",", "44_"},       {"0", "", "0__"},    {"___", "_", "___"},
        {"255", "\xFF", "255"}, {"27", "\x1B", "27_"},   {"256", "", "0__"},  {"95", "_", "95_"},
        {"1_3", "\x01", "1__"}, {"351", "_", "95_"},
        // clang-format on
    };
    for (const auto& c : cases) {
        set(c.decimal, 4);
        value_convert(BOLD_ON, MODE_ASCII);
        EXPECT_EQ(value(), c.ascii) << c.decimal;
        value_convert(BOLD_ON, MODE_DECIMAL);
        EXPECT_EQ(value(), c.back) << c.decimal;
    }
}

TEST_F(ValueConvert, HeldUnderscoreIsDroppedOnceTheFieldIsTypedOver)
{
    set("95", 4);
    value_convert(BOLD_ON, MODE_ASCII);
    EXPECT_TRUE(g_editor.held_underscore[BOLD_ON]);
    // Only the character changes, and the held flag is still set. value_convert ignores the flag
    // when the field is no longer blank, so the result is 66 and not 95.
    g_editor.value[BOLD_ON][0] = 'B';
    value_convert(BOLD_ON, MODE_DECIMAL);
    EXPECT_EQ(value(), "66_");
    EXPECT_FALSE(g_editor.held_underscore[BOLD_ON]);
}

}  // namespace
