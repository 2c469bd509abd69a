// Text from outside as both programs meet it: UTF-8 taken apart strictly, and the filter that makes
// any bytes safe to write to a terminal.
//
// Async-signal-safe, so that a signal handler may call them: host_utf8_length,
// host_utf8_continuation, host_utf8_decode and host_shown_text into a buffer. Not the two that
// give a std::string (they allocate).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The number of bytes of the UTF-8 character that starts with `lead`: 1 for ASCII, 2 to 4 after a
// lead byte, 0 for a byte no character starts with (a continuation byte, C0, C1, F5 to FF).
std::size_t host_utf8_length(unsigned char lead);
// Whether `b` is a continuation byte (10xxxxxx), which belongs to the character before it.
constexpr bool host_utf8_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
// The UTF-8 character at `p` (of which `n` bytes are there): its length, with the character in
// `c`, when it is well formed; 0 when it is not (a byte no character starts with, a character cut
// short, an overlong form, a surrogate, a value above U+10FFFF).
std::size_t host_utf8_decode(const unsigned char* p, std::size_t n, char32_t& c);
// Appends the character `c` (no surrogate, at most U+10FFFF) to `out` in UTF-8.
void host_utf8_append(std::string& out, char32_t c);

// `text` as it may be written to a terminal: printable ASCII and the UTF-8 characters that are no
// control characters as they are, every other byte as \xHH. Nothing in it can then drive the
// terminal (escape sequences, C1 controls) or cut a line short (NUL, line ends). Into `out`
// (`size` bytes, always terminated; cut before a character that does not fit whole); returns the
// length written.
std::size_t host_shown_text(const char* text, std::size_t n, char* out, std::size_t size);
std::string host_shown_text(std::string_view text);
