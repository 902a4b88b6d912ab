#pragma once
// The terminal's own title, set through the terminfo status-line strings, or
// the xterm sequence where TERM names a terminal known to take it; such
// terminals also keep a stack of titles, so the one found is given back.
// Its text is window/terminal_title.h's.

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
  // With the session ended or left: gives the pushed title back.
  void end();

 private:
  std::string prefix_;
  std::string suffix_;
  bool restorable_ = false;
  bool utf8_ = false;
};

}  // namespace terminal
