#pragma once
// The terminal's input as the window's events, without a terminal: what
// curses read (a character, or one of its key codes), the escape sequences
// it left undecoded (window/escape_decoder.h), and mouse reports, whether
// curses or the decoder decoded them. The session reads the input; this
// only translates it, so that it is unit-tested with inputs of a test's own.

#include <cstdint>
#include <optional>
#include <vector>

#include "window/escape_decoder.h"
#include "window/event.h"

namespace terminal {

// How long the bytes of one escape sequence may lie apart, for slow links:
// an Esc with no byte after it within this time is the Esc key.
inline constexpr int kEscDelayMs = 150;

// One input as curses read it: a character (a code point), or with `is_key`
// one of curses' key codes (KEY_UP, KEY_MOUSE, KEY_RESIZE, ...).
struct RawInput {
  std::uint32_t ch = 0;
  bool is_key = false;
};

// A mouse report as curses decoded it (after KEY_MOUSE): its button state
// bits (BUTTON1_PRESSED, ...) and the cell, from 0.
struct LibraryMouse {
  unsigned long buttons = 0;
  int x = 0;
  int y = 0;
};

// Where the rest of an input comes from: the session.
class InputSource {
 public:
  virtual ~InputSource() = default;
  // The next input within `ms` milliseconds (the rest of an escape sequence).
  virtual bool next_input_within(int ms, RawInput& input) = 0;
  // Appends every report curses decoded for the KEY_MOUSE just read, oldest
  // first: reports that arrived in one read (a press and a move, two clicks)
  // come with one KEY_MOUSE.
  virtual void read_mice(std::vector<LibraryMouse>& mice) = 0;
};

// Where mouse reports and size changes land: the window's frame, or the
// error box.
class InputTarget {
 public:
  virtual ~InputTarget() = default;
  // Appends what a mouse report does there to `out`.
  virtual void mouse(const window::MouseReport& report, std::vector<window::Event>& out) = 0;
  // Curses reported a new size (KEY_RESIZE): lays out again for it.
  virtual void resized() = 0;
};

class Input {
 public:
  // Appends the events of `input` (and of the rest of its escape sequence,
  // read from `source`) to `out`. A key's sequence is never a typed
  // character, whether it is decoded or ignored.
  void translate(const RawInput& input, InputSource& source, InputTarget& target,
                 std::vector<window::Event>& out);

 private:
  void translate_escape(InputSource& source, InputTarget& target, std::vector<window::Event>& out);

  window::EscapeDecoder escapes_;
};

// A key from curses as the window's key: a character as its code page 437
// byte (Esc as the Esc key), a keypad key by its name. Nothing for keys that
// type no character and have no meaning of their own (function keys and
// the like).
std::optional<window::Event> key_from_curses(const RawInput& input);

// A mouse report curses decoded, as the window's reports: a press or a
// release of the first button, a move, or the wheel (sideways with Shift,
// where curses reports it); a click, which curses makes of a press and a
// release that it read together, as the press and the release. Nothing for
// the other buttons.
std::vector<window::MouseReport> mouse_from_curses(const LibraryMouse& mouse);

}  // namespace terminal
