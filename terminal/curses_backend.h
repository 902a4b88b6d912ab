#pragma once
// The terminal backend (ncursesw) of the programs' text window
// (window/backend.h), which shows the run-time error box too.

#include <memory>

#include "window/backend.h"

namespace runtime {
class SignalState;
}

namespace terminal {

// True when standard output is a terminal with a usable TERM.
bool terminal_available();

// Handed the signal state the window reacts to.
std::unique_ptr<window::Backend> make_curses_backend(runtime::SignalState& signals);

}  // namespace terminal
