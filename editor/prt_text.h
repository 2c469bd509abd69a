// The text form of a printer definition: one line per field group of the layout, readable and
// diffable, turned to and from the field values that the .prt reader fills and the writer saves.
//
//     Do you have a Daisy Wheel printer? : N
//     Printer name? : "EPSON FX-80"
//     BOLD            : 27 69                       | 27 70  # ESC E | ESC F
//     FORMFEED        : 12  # FF
//
// The whole syntax is described in README.md (pdefedit, "The text form").
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The longest text prt_text_read is given; a definition with comments is a few kilobytes.
constexpr std::size_t PRT_TEXT_MAX = 1 << 20;

struct prt_text_error {
    int line;  // 1-based
    std::string reason;
};

// The text of the definition held in the field values (after values_attach and a load): what
// prt_write would save, field group by field group.
std::string prt_text_dump();

// Fills the field values (freshly attached, blank, decimal mode) from `text`. Returns every fault
// found, in line order; the values are only fit to be written when there is none.
std::vector<prt_text_error> prt_text_read(std::string_view text);

// How the comments of the text show one code: "ESC", "SP", "A", or its number above 127.
std::string prt_text_code_name(int code);
