// Helpers shared by the forms layer's sources; not for callers.
#pragma once

#include <memory>

namespace forms_detail {

// The picture used for a field registered without one: "x" as often as the buffer is long.
// Made for one call and released by the owner. Without memory for it: null, and the run ends with
// a terminal error (fatal_error).
std::unique_ptr<char[]> default_picture(const char* buffer);

// The colour of a class as forms resolve it: the current window's slot while windows are open,
// else the global colour.
int class_colour(int cls);

// A buffer byte as the window layer takes characters: sign-extended, so that bytes from 0x80 on
// print as themselves.
inline int out_char(char c) { return static_cast<signed char>(c); }

}  // namespace forms_detail
