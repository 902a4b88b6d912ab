#pragma once
// The plain stream: the backend of the programs' text window
// (window/backend.h) that writes the window's rows as UTF-8 text lines on
// standard output, for when standard output is not a terminal (a file, a
// pipe, a log) or no window can be set up on it.

#include <memory>

#include "window/backend.h"

namespace runtime {
class SignalState;
}

namespace output {

// Handed the signal state the window reacts to.
std::unique_ptr<window::Backend> make_plain_backend(runtime::SignalState& signals);

}  // namespace output
