#pragma once
// What the text window needs of whatever shows it: the terminal (ncursesw,
// curses_backend.cpp, the only file that includes the curses header) or the
// plain stream (plain_backend.cpp). Raw input becomes Event values here; the
// key buffer, scrolling, quit requests and Ctrl+C live in dispatch.cpp and
// text_window_core.cpp.

#include <memory>
#include <string_view>
#include <vector>

#include "window/event.h"
#include "window/frame.h"

namespace runtime {
class SignalState;
}

namespace window {

class Screen;

class Backend {
 public:
  virtual ~Backend() = default;

  // Shows `screen` with `caption`. False when it cannot be set up (the
  // caller then falls back to the plain stream).
  virtual bool open(Screen& screen, std::string_view caption) = 0;

  // Takes the window down and gives the terminal back as it was.
  virtual void close() = 0;

  virtual void set_caption(std::string_view caption) = 0;

  // The screen may have changed: repaint now or soon (coalesced), but at the
  // latest when poll() is called with wait = true.
  virtual void screen_changed() = 0;

  // Appends the pending events to `out`. With wait = true, blocks until at
  // least one event arrives or a signal is caught (no CPU while nothing
  // happens); signal flags are the caller's to read afterwards.
  virtual void poll(std::vector<Event>& out, bool wait) = 0;

  virtual void beep() = 0;

  // What the caption row says besides the title, and the search's match.
  virtual void set_status(const WindowStatus& /*status*/) {}

  // Gives the terminal back as it was found and stops the process (job
  // control), then takes the terminal again for the current size.
  virtual void suspend() {}

  // Draws the whole terminal again.
  virtual void repaint() {}

  // The stream or terminal has been flushed of everything written so far.
  virtual void flush() = 0;
};

// True when standard output is a terminal with a usable TERM.
bool terminal_available();

// True once the plain stream has been opened in this run: the window's rows
// go out as text lines, on a terminal too where no window could be set up.
bool plain_stream_opened();

// Both are handed the signal state the window reacts to.
std::unique_ptr<Backend> make_curses_backend(runtime::SignalState& signals);
std::unique_ptr<Backend> make_plain_backend(runtime::SignalState& signals);

// The run-time error box in the terminal: drawn centred with a stop sign and
// an OK button, dismissed by Enter, Esc, Space or a click. False when no
// terminal can show it.
bool show_error_box(runtime::SignalState& signals, std::string_view report, std::string_view detail);

}  // namespace window
