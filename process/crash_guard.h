#pragma once
// The calls into the terminal library that allocate, and do not survive an
// allocation that fails: loading a terminal description, setting up a
// screen, its keypad and mouse, a change of size and the update of the
// terminal; ncurses dereferences what malloc returned, or ends the process
// itself ("Out of memory", exit status 1). Inside a guarded call a crash
// (SIGSEGV, SIGBUS) or an exit is taken for what it is, running out of
// memory: the terminal settings the program started with are put back and
// the program stops as for any other failed allocation, through its
// new-handler (the stop point's end with run-time error 203; without one,
// the report of 203 and the process's end). Only those calls are guarded, never code of this program: a
// fault in it crashes as the fault it is. A guarded call is an output
// section (output/terminal_output.h): the update and the modes write to the
// terminal.

#include <termios.h>

#include <utility>

namespace process {

// Puts back the terminal settings the program started with, as they were
// before the first guarded call, without allocating: the program's end does
// so after the window is taken down, so that a take-down that itself runs
// out of memory still leaves a sane terminal.
void restore_terminal_settings();

// The settings a session found at its set-up, kept as those the program
// started with where they could not be read before.
void keep_terminal_settings(const termios& found);

void run_guarded(void (*call)(void* context), void* context);

template <typename Call>
void guard_library_call(Call&& call) {
  run_guarded([](void* context) { (*static_cast<Call*>(context))(); }, &call);
}

}  // namespace process
