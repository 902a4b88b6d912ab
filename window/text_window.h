#pragma once
// The programs' text window: a virtual screen of fixed-width cells shown in a
// full-screen terminal window (ncursesw) when standard output is a terminal,
// or streamed as plain UTF-8 lines otherwise. The window is the program's
// one TextWindow (text_window_core.h), which its start-up makes and binds
// (terminal/program.h).
//
// The window is created by the first output or the first key test, not
// before: a program that ends earlier leaves the terminal as it found it.
// Settings take effect when the window is created; they are made before any
// output.
//
// Events (typed keys, scroll keys, the mouse, resizes, Ctrl+C, the close, the
// signals) are processed only at fixed points: in the key test and the event
// drain, and while the window waits inactive after the end.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "window/key_table.h"

namespace window {

// Settings, before the window is created.
void set_screen_size(int columns, int rows);  // default 80 x 25
void set_auto_tracking(bool on);              // default on
void set_title(std::string_view title);       // default: the program file's path
// What the caption row says once Ctrl+C has stopped the program, beside the
// key that closes the window (default: nothing).
void set_interrupt_note(std::string_view note);
// What a click on the close box does while the program runs (key_table.h):
// by default it stops the program at its next key test; a program that
// takes its events by the event drain (the listing) sets new_window, so
// that the caption and the help say so.
void set_running_close(RunningClose close);

// The program's standard text output. One call is one write statement: the
// pieces are written one after another and, with write_line, followed by the
// line end (13 10). The text is handed to the window whenever 128 characters
// have gathered and at the end of the statement; every hand-over is followed
// by a key test.
void write_text(std::initializer_list<std::span<const std::uint8_t>> pieces);
void write_line(std::initializer_list<std::span<const std::uint8_t>> pieces);
void write_line(std::string_view text);

// Writes a block of characters with its length: no key test, no event processing.
void write_block(std::span<const std::uint8_t> bytes);

// Creates the window if need be, processes all pending events and answers
// whether a typed character waits in the key buffer (without taking it out).
// A pending quit request (the window was closed) ends the program with 255.
// (The window ends the program by throwing runtime::Ending to its stop
// point, terminal/program.h.)
// A key test that follows one that found no key, with nothing written in
// between, waits for the next event, so a key wait uses no CPU. The plain
// stream has no keyboard: there the answer is always yes, and a key wait
// ends at once.
bool key_pressed();

// Processes every pending event, with no test for a quit request.
void drain_events();

// The wait for a key: key tests again and again until one finds a typed
// character, blocking on the terminal's input between them (no CPU while
// nothing happens). A character typed earlier ends it at once. The plain
// stream has no keys: the wait ends at once.
void wait_for_key();

// Writes out what the plain stream holds, waiting for a reader that waits
// for lines (a stop signal ends the wait); a reader gone meanwhile ends the
// program with 255. A terminal window shows its rows already: nothing.
void flush_stream();

// The normal end: the caption becomes "(Inactive <title>)" and the window is
// served until the user closes it; the plain stream is written out. The
// program's last step: the process then ends with the exit code it already
// has.
void finish();

}  // namespace window
