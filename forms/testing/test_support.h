// A headless screen for the forms tests, and a way to look at the editor between keys.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "forms/forms.h"
#include "screen/screen.h"
#include "screen/testing/headless.h"

// A headless platform that runs a probe each time the script reaches a marked point, that is
// when the layer asks for the first byte of the key after a mark. Every key before the mark has
// then been handled in full.
class probing_platform : public headless_platform {
public:
    // Queue the keys, then mark the point after them.
    void push_step(std::initializer_list<int> keys)
    {
        push_keys(keys);
        marks_.push_back(consumed_ + bytes_left());
    }
    // The probe to run at every mark.
    void arm(std::function<void()> probe) { probe_ = std::move(probe); }
    int read_byte() override
    {
        while (!marks_.empty() && marks_.front() <= consumed_) {
            const bool reached = marks_.front() == consumed_;
            marks_.erase(marks_.begin());
            if (reached && probe_)
                probe_();
        }
        const int byte = headless_platform::read_byte();
        if (byte != PLATFORM_INPUT_ENDED)
            ++consumed_;
        return byte;
    }

private:
    std::size_t consumed_ = 0;  // bytes read so far
    std::vector<std::size_t> marks_;
    std::function<void()> probe_;
};

class FormsScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_set(&hp);
        screen_state_reset();
        forms_state_reset();
        video_init(0);
    }
    void TearDown() override { platform_set(nullptr); }

    // Flags of a plain shown window with a cursor, as the editor opens its own.
    static constexpr std::uint16_t PLAIN_WINDOW = WIN_FIXED | WIN_CURSOR | WIN_SHOWN;

    probing_platform hp;
};

// A caller's field buffer of exactly the given text's size, so that a write past its end is
// caught by the address sanitizer.
class field_buffer {
public:
    explicit field_buffer(const char* text) : bytes_(text, text + std::strlen(text) + 1) {}
    field_buffer(std::initializer_list<char> bytes) : bytes_(bytes) {}
    char* get() { return bytes_.data(); }
    std::string text() const { return std::string(bytes_.data()); }
    const std::vector<char>& bytes() const { return bytes_; }

private:
    std::vector<char> bytes_;
};
