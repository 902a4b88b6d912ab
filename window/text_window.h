#pragma once
// The programs' text window: a virtual screen of fixed-width cells shown in a
// full-screen terminal window (ncursesw) when standard output is a terminal,
// or streamed as plain UTF-8 lines otherwise. The window is the program's
// one TextWindow (text_window_core.h), which its start-up makes and binds
// (process/stop_point.h).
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

#include "runtime/signal_mask.h"
#include "window/delivery.h"
#include "window/key_table.h"

namespace window {

// Settings, before the window is created.
void set_screen_size(int columns, int rows);  // default 80 x 25
void set_auto_tracking(bool on);              // default on
void set_title(std::string_view title);       // default: the program file's path
// What the caption row says once Ctrl+C has stopped the program, beside the
// key that closes the window (default: nothing).
void set_interrupt_note(std::string_view note);
// What the caption row says from now on of the program's run, before the
// key to press, while the window runs, waits or is inactive ("35 of 1300
// slots freed"): where the row is narrow it takes its short form
// ("35/1300 freed"), and gives way after the view's rows, before the rows
// not kept (caption.h). The plain stream shows nothing of it. Any time,
// also once the window is shown.
void set_summary(std::string_view summary, std::string_view short_form = {});
// What a click on the close box does while the program runs (key_table.h):
// by default it stops the program at its next key test; a program that
// takes its events by the event drain (the listing) sets new_window, so
// that the caption and the help say so.
void set_running_close(RunningClose close);

// The program's standard text output. One call is one write statement: the
// pieces are written one after another and, with write_line, followed by the
// line end (13 10). The text is handed to the window whenever 128 characters
// have gathered and at the end of the statement; every hand-over is followed
// by a key test. A line's write answers how far the lines have reached the
// reader just after it: `written` then ends with this line.
void write_text(std::initializer_list<std::span<const std::uint8_t>> pieces);
Delivery write_line(std::initializer_list<std::span<const std::uint8_t>> pieces);
Delivery write_line(std::string_view text);

// How far the lines written have reached the reader now: at the program's
// end, once the window has been taken down, what was delivered at all.
Delivery delivery();

// Writes a block of characters with its length: no key test, no event processing.
void write_block(std::span<const std::uint8_t> bytes);

// Creates the window if need be, processes all pending events and answers
// whether a typed character waits in the key buffer (without taking it out).
// A pending quit request (the window was closed) ends the program with 255.
// (The window ends the program by throwing runtime::Ending to its stop
// point, process/stop_point.h.)
// A key test that follows one that found no key, with nothing written in
// between, waits for the next event, so a key wait uses no CPU. The plain
// stream has no keyboard: there the answer is always yes, and a key wait
// ends at once.
bool key_pressed();

// Processes every pending event, with no test for a quit request.
void drain_events();

// An event point of the program's own where it writes nothing (the purge's
// at every buffer it reads): the pending events are processed as by a key
// test, without creating the window and without waiting, and a stop (Ctrl+C,
// the close, a stop signal, the reader gone) ends the program as there.
void event_point();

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

// For a line that tells the end of a run ("Finished with update"), so that
// a run that shows it ends as it says. Made, it acts on a stop signal that
// came before, as at any event point: the program ends there. From then on
// the signals the window acts on are held back until it ends, also one that
// comes while the line is drawn on the terminal: it waits, and the window
// acts on it at its first event point after (the inactive window closes
// for it). Only a wait for a reader that does not read (a pipe nobody
// reads, a terminal that stopped reading) lets the stop signals through:
// one then ends that wait, and the program, without the line.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  runtime::SignalMaskChange held_;
};

}  // namespace window
