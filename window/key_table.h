#pragma once
// What each key does in each state of the window, in one table: while the
// program runs, during its wait for a key, once the window is inactive, in
// the search prompt of the inactive window, and in the run-time error box.
// No I/O: the backends report keys (event.h), the dispatcher and the error
// box look them up here.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "window/event.h"

namespace window {

enum class KeyState : std::uint8_t {
  running,   // the program writes; a typed character waits in the key buffer
  key_wait,  // the program waits for a typed character
  inactive,  // after the end: the window's own keys
  prompt,    // the inactive window's search prompt is open
  error_box,
};

// What the close box does while the program runs: it stops the program, as
// the key test after every line acts on the close (the purge), or the window
// is emptied and the program goes on in a new one, as its event drain takes
// the close without effect (the listing). In the key wait and once inactive
// it always ends the program.
enum class RunningClose : std::uint8_t { stops, new_window };

enum class KeyAction : std::uint8_t {
  none,
  type,       // the character goes to the key buffer
  interrupt,  // Ctrl+C: the program stops with 255
  suspend,    // Ctrl+Z: the terminal is given back until fg
  repaint,    // Ctrl+L: the whole terminal again
  line_up,
  line_down,
  column_left,
  column_right,
  page_left,
  page_right,
  page_up,
  page_down,
  half_page_up,
  half_page_down,
  top,
  bottom,
  search,           // opens the search prompt, forward (/)
  search_backward,  // opens the search prompt, backward (?)
  next_match,       // n: the next match in the last search's direction
  previous_match,   // N: the next in the other direction
  help,             // shows the keys of the state in the window, until the next key
  close,            // closes the inactive window
  prompt_insert,    // the character goes into the search prompt
  prompt_erase,
  prompt_submit,
  prompt_cancel,
  dismiss,  // dismisses the error box
};

// The action of `event` (an EventKind::key event) in `state`.
KeyAction key_action(KeyState state, const Event& event);

// One line of a state's help: its keys, what they do, and the actions of
// the key table it tells of (KeyAction::none where it tells of none, the
// mouse).
struct HelpLine {
  std::string_view keys;
  std::string_view what;
  std::array<KeyAction, 3> actions{};
};

struct Help {
  std::string_view heading;
  std::span<const HelpLine> lines;
  // The help in one short line, for a terminal too small for the box.
  std::string_view summary;
};

// The help of `state`, the keys that stop, close or leave first: every
// action a key has in it is told of, and while the program runs, what its
// close box does (`close`).
const Help& help_of(KeyState state, RunningClose close = RunningClose::stops);
inline constexpr std::string_view kHelpLeave = "any key leaves this help";

// The help of `state` as --help lists it: its heading and a colon, then a
// line for each of its lines, indented, the keys in a column of their own.
std::string help_text(KeyState state, RunningClose close = RunningClose::stops);

// The byte a key types into the key buffer: the character's own, 13 for
// Enter, 8 for Backspace, 27 for Esc.
std::uint8_t typed_byte(const Event& event);

// The byte that a character from the terminal (a Unicode code point, or a
// byte below 128) types, or -1 for a key that types none (Ctrl+Space).
// Characters outside code page 437 type '?'; Del types Backspace's 8.
int byte_of_character(char32_t ch);

}  // namespace window
