// Stands in for the terminal backend in a build without it: no terminal is
// ever available, so every program streams plain text.

#include "process/terminal_backend.h"

std::unique_ptr<window::Backend> process::make_terminal_backend(runtime::SignalState&) { return nullptr; }

void process::say_again_why_plain_text(bool) {}
