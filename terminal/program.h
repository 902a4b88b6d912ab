#pragma once
// The programs' window layer on the process: its signals, the one text
// window with its terminal and plain stream, and the run-time error box.

namespace terminal {

// Sets up the window layer at program start: signal handling, the
// program's text window and the run-time error box. Called once by start-up,
// before anything else.
void install();

}  // namespace terminal
