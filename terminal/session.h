#pragma once
// One curses session on the terminal of standard output: its set-up (raw
// keys, no echo, the keypad, the mouse, the cursor hidden, the alternate
// screen), job control, the terminal's size, the input device and the wait
// on it, and the one routine that gives the terminal back as it was found,
// shared by the end, the stop and the suspend. Input comes from standard
// input when that is the same terminal, from /dev/tty otherwise. The
// locale's character type is taken from the environment for the session and
// given back at its end. Curses writes through a descriptor of the
// session's own, in output sections, so that a stop signal can end a write
// to a terminal that has stopped reading (output/terminal_output.h).

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "output/terminal_output.h"
#include "terminal/input.h"

struct screen;  // curses' SCREEN

namespace runtime {
class SignalState;
}

namespace terminal {

// The terminfo string capability `name` of the terminal being set up, or
// nullptr where it has none (absent, cancelled or empty).
const char* capability(const char* name);

class Session final : public InputSource {
 public:
  explicit Session(runtime::SignalState& signals) : signals_(signals) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() override { end(); }

  // False when the terminal cannot be set up, also where its settings
  // cannot be read or curses could not set its modes (the window would
  // run with the terminal echoing and waiting for whole lines), or where
  // the terminal was given up; nothing is then left changed.
  bool begin();
  // Gives the terminal back as it was found and ends the session.
  void end();

  // For job control: gives the terminal back as it was found, and takes it
  // again with every mode set anew and the size read again. The session
  // stays.
  void leave();
  void enter();

  bool active() const { return session_ != nullptr; }
  bool utf8() const { return utf8_; }
  // The terminal shows nothing any more: it has gone (hung up, in error, or
  // at its end of input), or its output was given up.
  bool hung_up() const { return hung_up_ || output::terminal_output_given_up(); }
  // The terminal has gone: nothing can be written to it.
  bool gone() const { return hung_up_; }
  int width() const;
  int height() const;

  // Follows a size change that SIGWINCH announced; true when there was one.
  bool take_resize();
  // Reads the terminal's size again whether or not SIGWINCH said so.
  void read_size();

  // Whether the terminal has input (or news of its end) to read: one cheap
  // check for the many event points of a stream of output, made at most
  // once per kInputCheckIntervalNs unless `force`. Curses keeps no input of
  // its own between two reads drained with next_input().
  bool pending_input(long long now_ns, bool force);

  // The next pending input without waiting. False when nothing is pending;
  // if the terminal has gone, hung_up() then says so.
  bool next_input(RawInput& input);
  bool next_input_within(int ms, RawInput& input) override;
  void read_mice(std::vector<LibraryMouse>& mice) override;

  // Blocks without CPU until input arrives or any signal is raised. Signals
  // are blocked between the check and the wait, so none raised in between is
  // missed.
  void wait_input() const;

 private:
  // The one routine that gives the terminal back: the cursor, curses' program
  // modes (endwin: the alternate screen, the keypad, curses' mouse modes) and
  // the SGR mouse mode, which curses does not know.
  void restore();
  // The terminal given back where its output was given up: the settings
  // put back, the sequences written where they fit without waiting.
  void restore_without_waiting();
  // Ends a session whose set-up could not be completed.
  void abandon();
  void release();
  bool open_input();
  void close_input();
  void set_modes();

  runtime::SignalState& signals_;
  screen* session_ = nullptr;
  FILE* output_ = nullptr;  // curses' stream, on a descriptor of the session's own
  bool mouse_ = false;      // curses' mouse modes are set
  long long input_checked_ns_ = 0;
  bool left_ = false;
  FILE* input_ = nullptr;
  bool own_input_ = false;
  bool utf8_ = false;
  bool hung_up_ = false;
  int saved_cursor_ = -1;
  std::string saved_locale_;
};

// True when standard output is a terminal with a usable TERM: one whose
// description has cursor addressing.
bool terminal_available();

}  // namespace terminal
