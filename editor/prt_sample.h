// The test page of a printer definition: bytes to send to the printer as they are, which show on
// paper what each code of the definition does.
//
//     PRINT INITIALIZE's codes
//     ORVANTINE PRINTER TEST PAGE: EPSON FX 9-PIN (epsonfx.prt)
//     BOLD              <On codes>AaBbZz 0123456789 !"#$...<Off codes>
//     WIDE              (blank)
//     PITCH 12          <On codes>AaBbZz ...<Off codes><PITCH 10 DEFAULT's On codes>
//     FONT 2            <On codes>AaBbZz ...<FONT 1's On codes>
//     PRINT TERMINATE's codes, FORMFEED's codes
//
// Lines end in CR LF and the text is printable ASCII only, so that any printer prints it.
#pragma once

#include <string>

// The text of every attribute's line, between its On and its Off codes.
extern const char PRT_SAMPLE_TEXT[];

// The page of the definition held in the field values (after values_attach and a load), whose
// title names the printer and `file_name`.
std::string prt_sample_page(const std::string& file_name);
