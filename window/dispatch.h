#pragma once
// How the text window reacts to its events: the key buffer, the view moves,
// Ctrl+C, the close, the hang-ups and the quit request. No I/O: the core
// (text_window.cpp) carries out the reactions that end the program or take
// the window down.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "window/caption.h"
#include "window/event.h"
#include "window/key_table.h"

namespace window {

class Screen;

// The window's buffer of typed characters, oldest first. A character typed
// into a full buffer is lost.
class KeyBuffer {
 public:
  static constexpr int kCapacity = 64;

  bool push(std::uint8_t ch);  // false when full
  bool empty() const { return count_ == 0; }
  int size() const { return count_; }

 private:
  std::array<std::uint8_t, kCapacity> keys_{};
  int count_ = 0;
};

enum class Phase {
  running,    // the program runs: Ctrl+C interrupts, a close leaves a quit request
  inactive,   // after the end: the window is served until it is closed
  error_box,  // the run-time error box is served until it is dismissed
};

enum class Reaction {
  none,       // dealt with here: a key buffered, the view moved, or no effect
  interrupt,  // end with 255 now; a terminal window stays on screen, inactive
  discard,    // take the window down and clear the screen; a quit request is left
  end,        // end with 255 now and leave no window (plain stream, hang-up)
  closed,     // the inactive window was closed, or the error box dismissed
  suspend,    // give the terminal back until the shell continues the program (Ctrl+Z)
  repaint,    // draw the whole terminal again (Ctrl+L)
};

class Dispatcher {
 public:
  // Plain: the events come from the plain stream (or no terminal window will
  // ever show), where Ctrl+C, the close and the hang-ups all end the program.
  void set_plain(bool plain) { plain_ = plain; }
  void set_phase(Phase phase) { phase_ = phase; }
  Phase phase() const { return phase_; }
  // The program waits for a typed character (wait_for_key).
  void set_key_wait(bool waiting) { key_wait_ = waiting; }
  // What a close does while the program runs, as the caption and the help say.
  void set_running_close(RunningClose close) { running_close_ = close; }
  // The terminal shows ASCII stand-ins for the board's characters (no
  // UTF-8 locale): the search matches what it shows.
  void set_stand_ins(bool stand_ins) { stand_ins_ = stand_ins; }
  // The state the key table looks keys up in.
  KeyState key_state() const;

  // Reacts to one event. View moves go to `screen`; without one (no window
  // shown) they have no effect.
  Reaction dispatch(const Event& event, Screen* screen);

  const KeyBuffer& keys() const { return keys_; }

  // The key that ended the wait for a key, and those typed after it in the
  // wait, where that key opens the search prompt (/, ?) or the help (h) of
  // the inactive window: they are to do there what they do there, once the
  // window is inactive. Empty for any other key (a q answers the wait and
  // no more). Once.
  std::vector<Event> take_keys_after_the_wait();

  // The search of the inactive window, the help and the key hint, for the
  // caption row and the view.
  void fill_status(WindowStatus& status) const;

  // Left by a close while running. The key test ends the program on it; the
  // event drain takes it without effect.
  bool quit_requested() const { return quit_request_; }
  void take_quit_request() { quit_request_ = false; }

 private:
  Reaction key(const Event& event, Screen* screen);
  Reaction help_key(const Event& event, KeyAction action, const Screen* screen);
  bool scroll_help(const Event& event, KeyAction action, const Screen& screen);
  static Reaction error_box(const Event& event);
  Reaction stop(Reaction when_terminal);
  void move_view(const Event& event, Screen& screen);
  void act_on_view(KeyAction action, Screen& screen);
  void to_top(Screen& screen);
  void prompt_key(KeyAction action, const Event& event, Screen* screen);
  void search_again(Screen& screen, bool forward);
  void search(Screen& screen, bool forward, int row, int column);

  // The search: the prompt, the last pattern, its direction and its match.
  bool prompt_open_ = false;
  bool prompt_forward_ = true;
  std::string prompt_text_;
  std::string pattern_;
  bool forward_ = true;
  int match_row_ = -1;
  int match_column_ = 0;
  // What the last search or move had to say, until the next key or move.
  WindowStatus::Notice notice_ = WindowStatus::Notice::none;
  bool help_open_ = false;
  int help_top_ = 0;  // the help's first key line shown

  KeyBuffer keys_;
  std::vector<Event> wait_keys_;  // typed in the key wait, from the one that ended it
  Phase phase_ = Phase::running;
  bool plain_ = false;
  bool key_wait_ = false;
  RunningClose running_close_ = RunningClose::stops;
  bool stand_ins_ = false;
  bool quit_request_ = false;
};

}  // namespace window
