// Stands in for the terminal backend in a build without it: no terminal is
// ever available, so every program streams plain text.

#include "runtime/run_error.h"
#include "terminal/backends.h"
#include "terminal/library_guard.h"

IDSTOOLS_MODULE(0x0307);

namespace terminal {

bool terminal_available() { return false; }

std::unique_ptr<window::Backend> make_curses_backend(runtime::SignalState&) { return nullptr; }

void restore_terminal_settings() {}

}  // namespace terminal
