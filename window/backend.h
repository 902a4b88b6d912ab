#pragma once
// What the text window needs of whatever shows it: the terminal (ncursesw)
// (terminal/) or the plain stream (output/). Raw input becomes Event values
// there; the key buffer, scrolling, quit requests and Ctrl+C live in
// dispatch.cpp and text_window_core.cpp.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "window/caption.h"
#include "window/delivery.h"
#include "window/event.h"

namespace window {

class Screen;

class Backend {
 public:
  virtual ~Backend() = default;

  // Shows `screen` with `caption`. False when it cannot be set up (the
  // caller then falls back to the plain stream).
  virtual bool open(Screen& screen, std::string_view caption) = 0;

  // Shows the run-time error box, its report line, plain words and what the
  // program's files hold (`note`, or empty), in place of any window, until
  // close(). False where it cannot (the plain stream, a terminal that cannot
  // be set up). Its button's press is a close event.
  virtual bool open_error_box(std::string_view /*report*/, std::string_view /*detail*/,
                              std::string_view /*note*/) {
    return false;
  }

  // Takes the window (or the box) down and gives the terminal back as it was.
  virtual void close() = 0;

  virtual void set_caption(std::string_view caption) = 0;

  // The screen may have changed: repaint now or soon (coalesced), but at the
  // latest when poll() is called with wait = true.
  virtual void screen_changed() = 0;

  // Appends the pending events to `out`. With wait = true, blocks until at
  // least one event arrives or a signal is caught (no CPU while nothing
  // happens); signal flags are the caller's to read afterwards.
  virtual void poll(std::vector<Event>& out, bool wait) = 0;

  // True for a backend that shows only the rows the cursor leaves, each once
  // (the plain stream): it can be given a row directly (take_row) instead
  // of through the screen.
  virtual bool takes_rows() const { return false; }

  // The row that the cursor leaves once `text` has been written at the
  // start of an empty row, where it fits, and a carriage return after it
  // (the rest of the row is spaces): as the screen would hand it on,
  // without being written to the screen. False, with nothing done, where
  // the text holds a byte below 32: the screen acts on those. Only where
  // takes_rows().
  virtual bool take_row(std::span<const std::uint8_t> /*text*/) { return false; }

  // False when a poll that does not wait could find no event and has nothing
  // to do (a plain stream that nobody reads along, whose writes succeeded):
  // an event point then only looks at the signal flags.
  virtual bool poll_needed() const { return true; }

  // Appends every event pending now without waiting, the terminal's input
  // read whatever the pace at which poll() looks at it.
  virtual void poll_now(std::vector<Event>& out) { poll(out, false); }

  virtual void beep() = 0;

  // The terminal draws the board's characters as ASCII stand-ins (it has no
  // UTF-8 locale), so that a search must match those.
  virtual bool draws_stand_ins() const { return false; }

  // What the caption row says besides the title, the search's matches and the help.
  virtual void set_status(const WindowStatus& /*status*/) {}

  // Gives the terminal back as it was found and stops the process (job
  // control), then takes the terminal again for the current size.
  virtual void suspend() {}

  // Draws the whole terminal again.
  virtual void repaint() {}

  // The stream or terminal has been flushed of everything written so far.
  virtual void flush() = 0;

  // How far the rows handed on have reached the reader (the plain stream);
  // nothing for a backend that shows them on a screen.
  virtual Delivery delivery() const { return {}; }
};

}  // namespace window
