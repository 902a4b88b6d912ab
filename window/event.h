#pragma once
// The events of the text window: what its backends read from the terminal,
// the plain stream and the signals, as the window's rules see them.

#include <cstdint>

namespace window {

enum class EventKind {
  typed,      // a key that types a character: `ch` (a code page 437 byte)
  scroll,     // the view moves by `rows` and `columns` (arrows, wheel)
  page,       // the view moves by `rows` pages and `columns` pages (PgUp/PgDn)
  home,       // the view goes to the top (and left)
  end,        // the view goes to the bottom
  interrupt,  // Ctrl+C, Ctrl+\ (Ctrl+Break), SIGINT
  close,      // the close box, SIGTERM
  hangup,     // the terminal went away (SIGHUP, read error); no window can open again
  broken,     // the plain stream's reader went away (EPIPE)
  resize,     // the terminal changed size; the view size is already updated
};

struct Event {
  EventKind kind;
  std::uint8_t ch = 0;
  int rows = 0;
  int columns = 0;
};

}  // namespace window
