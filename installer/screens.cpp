// The installer's boxed screens. Every line is held once and shared by the screens that show it.
#include "installer/dialogue.h"

namespace {

// The three lines without text hold a null pointer, so the kind must be looked at before the text
// is used.
constexpr screen_line blank = {LINE_BLANK, 0, nullptr};
constexpr screen_line bar = {LINE_BAR, 0, nullptr};
// In the screens below this one fills the space between the two bars, while blank stands only
// above the first and below the second.
constexpr screen_line empty = {LINE_EMPTY, 0, nullptr};

constexpr screen_line tm = {LINE_TEXT, 28, "tm"};
// The four welcome lines share their start and the value 4 and differ in the last words, so a
// change to the shared part must be made in each.
constexpr screen_line welcome_install = {LINE_TEXT, 4, "Welcome to the  ORVANTINE   Installation Procedure"};
constexpr screen_line welcome_dictionary = {LINE_TEXT, 4, "Welcome to the  ORVANTINE   Dictionary Installation"};
constexpr screen_line welcome_printer = {LINE_TEXT, 4, "Welcome to the  ORVANTINE   Printer Installation"};
constexpr screen_line welcome_monitor = {LINE_TEXT, 4, "Welcome to the  ORVANTINE   Monitor Installation"};

constexpr screen_line diskcopy_1 = {LINE_TEXT, 4, "In order to install ORVANTINE, you must first"};
// With its value of 4 this text of 51 characters reaches 55, as the welcome line for the
// dictionary does; no other line here goes further, so a longer one needs a look at the width of
// the box.
constexpr screen_line diskcopy_2 = {LINE_TEXT, 4, "create a new set of diskettes by using the diskcopy"};
constexpr screen_line diskcopy_3 = {LINE_TEXT, 4, "function of DOS.  This makes the original set of"};
constexpr screen_line diskcopy_4 = {LINE_TEXT, 4, "diskettes your backup diskettes.  Please refer to"};
constexpr screen_line diskcopy_5 = {LINE_TEXT, 4, "your ORVANTINE Installation guide for details."};

constexpr screen_line floppy_title = {LINE_TEXT, 15, "ORVANTINE FLOPPY INSTALLATION"};
// The value of a title falls as its text grows, to keep its middle near 29: 13 plus half of 32
// here, 14 plus half of 30 for the printer title.
constexpr screen_line hard_disk_title = {LINE_TEXT, 13, "ORVANTINE HARD DISK INSTALLATION"};
constexpr screen_line need_1 = {LINE_TEXT, 4, "In order to install,  you will need the following"};
constexpr screen_line need_2 = {LINE_TEXT, 7, "diskettes supplied with ORVANTINE:"};
// The numerals are part of the text, so the lists that show these lines must keep them in this
// order.
constexpr screen_line diskette_startup = {LINE_TEXT, 4, "1. Startup Diskette"};
constexpr screen_line diskette_system = {LINE_TEXT, 4, "2. System Diskette"};
constexpr screen_line diskette_dictionary = {LINE_TEXT, 4, "3. Floppy Dictionary"};
constexpr screen_line addition_1 = {LINE_TEXT, 4, "In addition,  you will need to format and label"};
constexpr screen_line addition_2 = {LINE_TEXT, 8, "one new diskette in the following manner:"};
constexpr screen_line diskette_cabinet = {LINE_TEXT, 4, "4. File Cabinet Diskette"};

constexpr screen_line restart_1 = {LINE_TEXT, 4, "To restart the Installation Procedure,"};
constexpr screen_line restart_2 = {LINE_TEXT, 6, "1. Place the Startup Diskette in drive A:"};
constexpr screen_line restart_3 = {LINE_TEXT, 6, "2. Type the command: INSTALL"};

constexpr screen_line dictionary_title = {LINE_TEXT, 12, "ORVANTINE DICTIONARY INSTALLATION"};
constexpr screen_line printer_title = {LINE_TEXT, 14, "ORVANTINE PRINTER INSTALLATION"};

constexpr screen_line reboot_1 = {LINE_TEXT, 6, "Please re-boot your computer (with the new"};
constexpr screen_line reboot_2 = {LINE_TEXT, 9, "CONFIG.SYS file) then type ORVAN."};

constexpr screen_line complete = {LINE_TEXT, 8, "*** ORVANTINE Installation Complete ***"};

// clang-format off
const screen_line* const welcome_install_screen[] = {
    &blank, &blank, &bar, &empty, &tm, &welcome_install, &empty, &bar, &blank, nullptr};
// The null pointer that closes each list is the one mark of its end, since screen_lines hands out
// no length.
const screen_line* const welcome_dictionary_screen[] = {
    &blank, &blank, &bar, &empty, &tm, &welcome_dictionary, &empty, &bar, &blank, nullptr};
const screen_line* const welcome_printer_screen[] = {
    &blank, &blank, &bar, &empty, &tm, &welcome_printer, &empty, &bar, &blank, nullptr};
const screen_line* const welcome_monitor_screen[] = {
    &blank, &blank, &bar, &empty, &tm, &welcome_monitor, &empty, &bar, &blank, nullptr};
const screen_line* const diskcopy_screen[] = {
    &blank, &bar, &empty, &diskcopy_1, &diskcopy_2, &diskcopy_3, &diskcopy_4, &diskcopy_5,
    &empty, &bar, &blank, nullptr};
// The longest list, with 19 entries. Apart from the title its first twelve are those of the
// hard-disk list, which leaves out the File Cabinet Diskette and the lines that lead to it.
const screen_line* const floppy_screen[] = {
    &blank, &bar, &empty, &floppy_title, &empty, &need_1, &need_2, &empty,
    &diskette_startup, &diskette_system, &diskette_dictionary, &empty, &addition_1, &addition_2,
    &empty, &diskette_cabinet, &empty, &bar, &blank, nullptr};
const screen_line* const hard_disk_screen[] = {
    &blank, &bar, &empty, &hard_disk_title, &empty, &need_1, &need_2, &empty,
    &diskette_startup, &diskette_system, &diskette_dictionary, &empty, &empty, &bar, &blank, nullptr};
const screen_line* const restart_screen[] = {
    &blank, &blank, &bar, &empty, &restart_1, &restart_2, &restart_3, &empty, &bar, &blank, nullptr};
const screen_line* const dictionary_screen[] = {
    &blank, &bar, &empty, &dictionary_title, &empty, &bar, &blank, nullptr};
const screen_line* const printer_screen[] = {
    &blank, &bar, &empty, &printer_title, &empty, &bar, &blank, nullptr};
const screen_line* const reboot_screen[] = {
    &blank, &blank, &bar, &empty, &reboot_1, &reboot_2, &empty, &bar, &blank, nullptr};
const screen_line* const complete_screen[] = {
    &blank, &blank, &bar, &empty, &complete, &empty, &bar, &blank, nullptr};

// In the order of screen_id.
const screen_line* const* const screens[SCREEN_COUNT] = {
    welcome_install_screen, welcome_dictionary_screen, welcome_printer_screen, welcome_monitor_screen,
    diskcopy_screen, floppy_screen, hard_disk_screen, restart_screen,
    dictionary_screen, printer_screen, reboot_screen, complete_screen,
};
// clang-format on

}  // namespace

// There is no range check: the argument must be below SCREEN_COUNT. A new screen needs its list at
// the matching place in the table, as a list too few leaves a null pointer at the end without a
// compile error. The lists are static, so the pointer stays valid for the whole run and is not to
// be freed.
const screen_line* const* screen_lines(screen_id screen) { return screens[screen]; }
