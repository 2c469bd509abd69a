// The PC character set as the terminal shows it.
#pragma once

// Unicode for every code page 437 byte, as the PC's character generator drew it: the symbols of
// 0x01-0x1F and 0x7F too, since the screen showed glyphs there, not control actions. Code 0 was
// a blank cell.
extern const wchar_t cp437_unicode[256];

// The nearest printable ASCII character to each code page 437 glyph, for terminals whose
// character set has nothing closer: accents dropped, lines as + - |, blocks as #, and ? where
// nothing looks alike. Codes 0, 0x20 and 0xFF (no-break space) are blanks.
extern const char cp437_ascii[256];

// The code page 437 byte that shows as `u`, or -1 when the PC had no such glyph.
int cp437_from_unicode(wchar_t u);
