#pragma once
// The terminal's own title, set through the terminfo status-line strings, or
// the xterm sequence where TERM names a terminal known to take it. At the
// end the title is made empty, and where TERM names a family whose
// terminals may keep a stack of titles the one found is popped back: where
// the terminal keeps none, the title no longer says the tool runs. Its text
// is window/terminal_title.h's.

#include <string>
#include <string_view>

namespace terminal {

class TerminalTitle {
 public:
  // With the session begun: pushes the terminal's title where it can.
  void begin(bool utf8);
  // The caption shortened to `width` columns; only printable glyph text
  // goes into the sequence, never a raw byte.
  void set(std::string_view caption, int width) const;
  // With the session ended or left: an empty title, then the pushed one
  // back (title_end_bytes).
  void end();

 private:
  std::string prefix_;
  std::string suffix_;
  bool restorable_ = false;
  bool utf8_ = false;
};

}  // namespace terminal
