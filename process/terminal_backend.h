#pragma once
// The terminal backend that the stop point makes the program's window with.
// It is defined by the terminal backend (terminal/curses_backend.cpp, or in
// a build without curses its stand-in, terminal/no_terminal.cpp, which has
// no terminal): the terminal comes above the process's start and end, whose
// crash guard and job control it uses, and every program links it with the
// stop point.

#include <memory>

#include "window/backend.h"

namespace runtime {
class SignalState;
}

namespace process {

// The terminal (ncursesw) backend, handed the signal state the window
// reacts to, where standard output is a terminal with a usable TERM;
// otherwise nothing, after the line on standard error that says why a
// terminal gets plain text.
std::unique_ptr<window::Backend> make_terminal_backend(runtime::SignalState& signals);

// At the program's end: the line that make_terminal_backend() said about a
// terminal that gets plain text, said again where standard error is a
// terminal and `plain_lines_written`, so that they did not scroll it away.
void say_again_why_plain_text(bool plain_lines_written);

}  // namespace process
