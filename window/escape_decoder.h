#pragma once
// Escape sequences from the terminal that curses does not decode itself: the
// keys of terminals whose description lacks them (PgDn under TERM=vt100),
// sequences whose bytes arrived too slowly for curses, and SGR mouse reports
// (1006), which carry coordinates of any size. No I/O: the terminal backend
// feeds the characters that followed an Esc, one at a time.
//
// A sequence, decoded or not, is never a typed character: what is not known
// is ignored whole.

#include <cstdint>
#include <string>

#include "window/event.h"

namespace window {

struct Decoded {
  enum class Kind : std::uint8_t {
    incomplete,  // more characters belong to the sequence
    key,         // `key` (an EventKind::key event)
    mouse,       // `mouse`
    ignored,     // a whole sequence without meaning here (Alt+key, F5, a reply)
  };
  Kind kind = Kind::incomplete;
  Event key{EventKind::key};
  MouseReport mouse;
};

class EscapeDecoder {
 public:
  static constexpr std::size_t kMaxLength = 256;

  // A new sequence: an Esc has been read.
  void start() { sequence_.clear(); }

  // The next character after the Esc (a byte, or a code point above 127).
  // A result other than incomplete ends the sequence.
  Decoded feed(char32_t ch);

 private:
  Decoded decode() const;

  std::u32string sequence_;  // what followed the Esc
};

}  // namespace window
