#pragma once
// The backends that show the programs' text window (window/backend.h): the
// terminal (ncursesw), which shows the run-time error box too, and the plain
// stream.

#include <memory>

#include "window/backend.h"

namespace runtime {
class SignalState;
}

namespace terminal {

// True when standard output is a terminal with a usable TERM.
bool terminal_available();

// Both are handed the signal state the window reacts to.
std::unique_ptr<window::Backend> make_curses_backend(runtime::SignalState& signals);
std::unique_ptr<window::Backend> make_plain_backend(runtime::SignalState& signals);

}  // namespace terminal
