#pragma once
// The events of the text window: what its backends read from the terminal,
// the plain stream and the signals, as the window's rules see them.

#include <cstdint>

namespace window {

// A key as the terminal reports it. `character` is a key that types one:
// the event's `ch` holds its code page 437 byte (control characters too,
// such as Ctrl+C as 3).
enum class Key : std::uint8_t {
  character,
  enter,
  escape,  // a lone Esc: no byte followed it within the delay for slow links
  backspace,
  up,
  down,
  left,
  right,
  shift_left,
  shift_right,
  page_up,
  page_down,
  home,
  end,
  brk,  // the Break key
  f1,
  f10,
};

enum class EventKind {
  key,        // a key pressed: `key`, and `ch` for a character; the key table decides what it does
  scroll,     // the view moves by `rows` and `columns` (the wheel)
  page,       // the view moves by `rows` pages and `columns` pages (a click on a bar)
  home,       // the view goes to the top (and left)
  end,        // the view goes to the bottom: the cursor's row at the view's bottom
  position,   // the view's origin goes to row `rows`, column `columns` (a dragged thumb)
  interrupt,  // SIGINT
  close,      // the close box, SIGTERM
  hangup,     // the terminal went away (SIGHUP, read error); no window can open again
  quit,       // SIGQUIT: the program ends now (not at the next key test, as after a close);
              // an inactive window closes
  broken,     // the plain stream's reader went away (EPIPE)
  resize,     // the terminal changed size; the view size is already updated
};

struct Event {
  EventKind kind;
  std::uint8_t ch = 0;
  int rows = 0;
  int columns = 0;
  Key key = Key::character;
};

// A mouse report as the terminal sends it (SGR or the older form), or as
// curses decoded it.
struct MouseReport {
  int button = 0;  // 0 left, 64 wheel up, 65 wheel down; +4 Shift, +8 Alt, +16 Ctrl, +32 motion
                   // (with 0: moved with the left button held)
  int x = 0;       // 0-based
  int y = 0;
  bool press = true;  // false: a release
};

inline Event character_event(std::uint8_t ch) { return {EventKind::key, ch}; }
inline Event key_event(Key key) { return {EventKind::key, 0, 0, 0, key}; }

}  // namespace window
