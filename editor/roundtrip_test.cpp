// Random editing sessions in both code modes on random pages: what the fields held when the user
// saved is what the file holds when it is opened again, group by group. Within a group the codes
// keep their order; a blank field between them is not kept (the format has no room for one), so
// the codes after it move up.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/prt.h"
#include "editor/testing/flow_support.h"
#include "screen/screen.h"

namespace {

using code_model = std::array<std::optional<int>, LAYOUT_ROWS>;

// Writes a random session into the script and keeps the codes it should leave in `model`.
class session_writer {
public:
    session_writer(scripted_screen& s, unsigned seed) : screen_(s), rng_(seed) {}

    void write(int actions, code_model& model)
    {
        screen_.key(KEY_PGDN);
        page_ = 1;
        field_ = 1;
        for (int i = 0; i < actions; ++i) {
            step(model);
        }
        screen_.key(KEY_F10);
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    int row() const { return g_editor.page_table[page_].first_row + field_ - 1; }
    int fields() const { return g_editor.page_table[page_].field_count; }

    // A number to type: small ones, the awkward ones, any up to 254; never one the format cannot
    // hold (10, 255 and those above are refused at saving, tested on their own).
    int number()
    {
        static const int awkward[] = {0, 1, 27, 95, 127, 128, 254};
        int n;
        do {
            n = pick(0, 3) == 0 ? awkward[pick(0, 6)] : pick(0, 254);
        } while (!prt_code_storable(n));
        return n;
    }

    // Leaves the field and comes back, so that typing starts on its first position again.
    void reenter() { screen_.keys({KEY_DOWN, KEY_UP}); }

    void step(code_model& model)
    {
        std::optional<int>& code = model[static_cast<size_t>(row())];
        switch (pick(0, 9)) {
        case 0:
            if (page_ < 3) {
                screen_.key(KEY_PGDN);
                ++page_;
            } else {
                screen_.key(KEY_PGUP);
                --page_;
            }
            field_ = 1;
            break;
        case 1:
            screen_.key(KEY_F2);
            ascii_ = !ascii_;
            break;
        case 2: {
            const int target = pick(1, fields());
            screen_.key(KEY_HOME);
            for (int k = 1; k < target; ++k) {
                screen_.key(KEY_DOWN);
            }
            field_ = target;
            break;
        }
        case 3:
        case 4:
        case 5:
            reenter();
            if (!ascii_) {
                const int n = number();
                const std::string digits = std::to_string(1000 + n).substr(1);
                screen_.text(digits.c_str());
                code = n;
            } else if (code != 0) {  // an empty ASCII value (code 0) takes no character
                const int c = pick(0x20, 0x7E);
                if (c == FIELD_BLANK_CHAR || code == FIELD_BLANK_CHAR) {
                    break;  // "_" is the blank in ASCII mode; 95 is typed in decimal
                }
                screen_.key(c);
                code = c;
            }
            break;
        case 6:
            reenter();
            if (!ascii_) {
                screen_.keys({KEY_DEL, KEY_DEL, KEY_DEL});
                code.reset();
            } else if (code != 0 && code != FIELD_BLANK_CHAR) {
                screen_.key(KEY_DEL);
                code.reset();
            }
            break;
        case 7:
            screen_.key(KEY_ESC);
            code = 27;
            break;
        case 8:
            screen_.key(KEY_TAB);
            for (int m = field_ + 1; m <= fields(); ++m) {
                if (row_starts_group(layout_table[g_editor.page_table[page_].first_row + m - 1])) {
                    field_ = m;
                    break;
                }
            }
            break;
        default:
            screen_.key(KEY_DOWN);
            field_ = field_ == fields() ? 1 : field_ + 1;
            break;
        }
    }

    scripted_screen& screen_;
    std::mt19937 rng_;
    int page_ = 1;
    int field_ = 1;
    bool ascii_ = false;
};

// The codes a file loads as, row by row.
code_model load_codes(const std::string& path)
{
    editor_reset();
    char daisy[2];
    char name[21];
    field_blank(daisy, 2);
    field_blank(name, 21);
    EXPECT_EQ(prt_open(path.c_str(), daisy, name), 0);
    std::vector<char> block(static_cast<size_t>(pages_build()));
    values_attach(block.data());
    prt_load_fields(daisy, name);
    prt_close();
    code_model codes;
    for (int i = 3; i < LAYOUT_ROWS; ++i) {
        int code = 0;
        if (prt_field_code(i, MODE_DECIMAL, &code)) {
            codes[static_cast<size_t>(i)] = code;
        }
    }
    return codes;
}

class RoundTrip : public ::testing::TestWithParam<unsigned>, public flow_fixture {};

TEST_P(RoundTrip, SavedCodesLoadAsEdited)
{
    pages_build();  // the page figures the session writer steers by
    code_model model;
    screen.text("ROUND");
    screen.key(KEY_ENTER);
    session_writer(screen, GetParam()).write(300, model);
    screen.text("y");
    screen.key(KEY_ENTER);
    screen.text("y");
    screen.key(KEY_ENTER);
    ASSERT_EQ(editor_main(), 0);

    const code_model loaded = load_codes(file("ROUND.prt"));
    for (int start = 3; start < LAYOUT_ROWS; start += CODES_PER_GROUP) {
        if (row_is_break(layout_table[start])) {
            ++start;
        }
        std::vector<int> edited;
        std::vector<int> reloaded;
        for (int i = start; i < start + CODES_PER_GROUP; ++i) {
            if (model[static_cast<size_t>(i)]) {
                edited.push_back(*model[static_cast<size_t>(i)]);
            }
            if (loaded[static_cast<size_t>(i)]) {
                reloaded.push_back(*loaded[static_cast<size_t>(i)]);
            }
        }
        char group[48];
        prt_describe_field(start, group, sizeof group);
        EXPECT_EQ(reloaded, edited) << group;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RoundTrip, ::testing::Range(1u, 25u));

}  // namespace
