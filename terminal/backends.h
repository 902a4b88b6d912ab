#pragma once
// The backends that show the programs' text window (window/backend.h): the
// terminal (ncursesw), which shows the run-time error box too, and the plain
// stream.

#include <cstdint>
#include <memory>

#include "window/backend.h"

namespace runtime {
class SignalState;
}

namespace terminal {

// True when standard output is a terminal with a usable TERM.
bool terminal_available();

// True once the plain stream has been opened in this run: the window's rows
// go out as text lines, on a terminal too where no window could be set up.
bool plain_stream_opened();

// The plain stream's bytes since the start: those gathered (whole lines,
// whether written out yet or not) and those delivered to standard output. A
// line is delivered once the delivered count reaches the gathered count
// just after it; what a stop drops is never delivered.
std::uint64_t plain_stream_gathered();
std::uint64_t plain_stream_delivered();

// Both are handed the signal state the window reacts to.
std::unique_ptr<window::Backend> make_curses_backend(runtime::SignalState& signals);
std::unique_ptr<window::Backend> make_plain_backend(runtime::SignalState& signals);

}  // namespace terminal
