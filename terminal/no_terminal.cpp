// Stands in for the terminal backend in a build without it: no terminal is
// ever available, so every program streams plain text.

#include "terminal/backends.h"
#include "terminal/library_guard.h"
#include "terminal/terminal_type.h"

namespace terminal {

bool terminal_available() { return false; }

void say_why_plain_text() {}
void say_again_why_plain_text() {}

std::unique_ptr<window::Backend> make_curses_backend(runtime::SignalState&) { return nullptr; }

void restore_terminal_settings() {}

}  // namespace terminal
