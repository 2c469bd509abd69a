// Giving the terminal back as it was found: on every way out of a program, on every signal that
// ends it, and while it is stopped; and taking it again when the program continues.
//
// A program that changes the terminal first pushes a layer, which keeps the terminal's modes as
// they are; it then changes the modes and sends what it needs (curses' start, a cursor shape), and
// says what it holds: its modes now, the bytes that undo what it sent, and the bytes that send it
// again. Layers stack. Giving back undoes them from the top down (bytes, then the modes the layer
// found); taking again redoes them from the bottom up (modes, then bytes). Both are
// async-signal-safe: the bytes are prepared in advance and go out with host_write_all
// (host/io.h), the modes with tcsetattr.
//
// term_catch_signals installs the handlers (before a curses start, so that curses installs none):
//
// - Signals whose default action ends the process (HUP INT QUIT ILL TRAP ABRT BUS FPE SEGV USR1
//   USR2 ALRM TERM STKFLT XCPU XFSZ VTALRM PROF IO PWR SYS and the real-time ones): the terminal is
//   given back; the cleanup hook runs, told the signal; a handler installed before this one is
//   called; then the process ends by the same signal, with its default action, so that its parent
//   sees it. The faults (ILL TRAP BUS FPE SEGV) are handled on a stack of their own, so that a
//   stack overflow ends the same way; the others on the program's own stack.
// - SIGTSTP, SIGTTIN, SIGTTOU: the terminal is given back and the process stops as the default
//   action does. SIGCONT (after these or after a SIGSTOP from outside): the terminal is taken
//   again and term_take_resumed tells the program to draw its whole screen again.
// - SIGWINCH: term_take_resized tells the program that the terminal's size may have changed.
// - SIGPIPE is ignored: a write to a closed pipe fails with EPIPE instead.
//
// A signal that the program was started with ignored (nohup, a background job of a shell without
// job control) stays ignored. Nothing touches the terminal while the program's process group is
// not the terminal's foreground one: then another job holds it.
#pragma once

#include <cstddef>
#include <string_view>

// Installs the handlers described above and gives the terminal back at exit(); once per program.
void term_catch_signals();

// Keeps the modes of the terminal on `fd` as the ones to give back, before the program changes
// them. False when `fd` is no terminal (nothing is pushed).
bool term_push(int fd);
// The program now holds the terminal of the top layer: its modes as they are now (set again when
// it continues after a stop), the bytes that undo what it sent and those that send it again.
void term_hold(std::string_view give_back, std::string_view take);
// How many layers are pushed; a layer's index is the depth just before it was pushed.
std::size_t term_depth();
// Changes the bytes of the layer at `index` (0 the first pushed), as the program learns more about
// what it has to give back; its modes stay as held.
void term_hold_bytes(std::size_t index, std::string_view give_back, std::string_view take);
// Gives the top layer back and drops it: its bytes, or `gives_back` where the program does that
// itself (curses' endwin), then the modes the layer found. Nothing is sent while the terminal is
// given back already (stopped, or continued in the background).
void term_pop(void (*gives_back)() = nullptr);

// Gives every layer back, top first; the layers stay, so that a continue can take them again.
// Async-signal-safe.
void term_give_back();
// Whether the program holds the terminal: layers pushed and not given back. Async-signal-safe.
bool term_holds();
// A program whose job runs in the background (continued with bg) stops here, as the terminal
// stops a background job that reads it, until it is brought to the foreground; the terminal is
// taken again then. Call it before waiting for input that the foreground job may take first.
void term_wait_for_foreground();

// The program's last word when it ends abnormally: called at most once, with the signal that ends
// the program, or 0 for an end without one (input that ended for good, a fatal error). It may run
// inside a signal handler, so it may use async-signal-safe calls only (unlink, write). It runs
// after the terminal is given back, so that what it writes on standard error can be read.
void term_set_cleanup(void (*hook)(int sig));
void term_run_cleanup(int sig);

// True once after each SIGWINCH: the terminal's size may have changed.
bool term_take_resized();
// True once after each continue that took the terminal again: what it shows is unknown (and its
// size may have changed while the program was stopped, when it hears of no resize).
bool term_take_resumed();

// Back to the start: the handlers replaced by term_catch_signals put back, no layers, no hook.
// For tests.
void term_reset();
