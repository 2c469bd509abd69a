// Text from outside (a file name, a line of a definition's text form) as it may be written to a
// terminal: printable ASCII and the UTF-8 characters that are no control characters as they are,
// every other byte as \xHH. Nothing in it can then drive the terminal (escape sequences, C1
// controls) or cut a line short (NUL, line ends).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Into `out` (`size` bytes, always terminated; cut before a character that does not fit whole);
// returns the length written. Async-signal-safe.
std::size_t shown_text(const char* text, std::size_t n, char* out, std::size_t size);
std::string shown_text(std::string_view text);
