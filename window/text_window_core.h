#pragma once
// The text window as an object: the settings, the creation of the virtual
// screen and of the backend that shows it, the standard text output, the key
// test, the event drain and the end. Reactions to events are decided by the
// Dispatcher (dispatch.h); this class carries them out. It is given its
// backends, the signal state it reacts to and the program's run-time when it
// is made, so that the unit tests can drive it with backends of their own
// and raise signals in a state of their own; the programs reach one instance
// through the free functions of text_window.h.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/signal_state.h"
#include "window/backend.h"
#include "window/delivery.h"
#include "window/dispatch.h"
#include "window/event.h"
#include "window/screen.h"

namespace window {

// What the window asks of the program around it: its exit code and its path.
// The window ends the program by throwing runtime::Ending (run_error.h) to
// the program's stop point, which gives it end() as a step of the program's
// end.
class ProgramRuntime {
 public:
  virtual ~ProgramRuntime() = default;
  virtual int exit_code() const = 0;
  virtual std::string program_path() const = 0;
};

class TextWindow {
 public:
  static constexpr std::size_t kHandOverSize = 128;
  // The longest default title (the program file's path).
  static constexpr std::size_t kMaxDefaultTitle = 79;

  // `make_terminal` is asked once, when the window is first needed, for the
  // terminal backend; it answers nullptr when standard output is no terminal
  // that can hold a window. `plain` streams the rows otherwise, and wherever
  // the terminal cannot be set up.
  // `signals` are the signals the window reacts to at its event points.
  TextWindow(ProgramRuntime& runtime, runtime::SignalState& signals,
             std::function<std::unique_ptr<Backend>()> make_terminal, std::unique_ptr<Backend> plain);
  TextWindow(const TextWindow&) = delete;
  TextWindow& operator=(const TextWindow&) = delete;

  void set_screen_size(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
  }
  void set_auto_tracking(bool on) { tracking_ = on; }
  void set_title(std::string_view title) {
    title_ = title;
    title_set_ = true;
  }
  void set_interrupt_note(std::string_view note) { interrupt_note_ = note; }
  // What the caption row says from now on of the program's run (see text_window.h).
  void set_summary(std::string_view summary, std::string_view short_form = {});
  void set_running_close(RunningClose close) { dispatcher_.set_running_close(close); }

  // One write statement (see text_window.h). Each of these may end the
  // program (a stop, a run-time error): they throw runtime::Ending.
  void write_statement(std::initializer_list<std::span<const std::uint8_t>> pieces, bool line_end);
  void write_block(std::span<const std::uint8_t> bytes);
  bool key_test();
  void drain();
  void event_point();
  void wait_for_key();
  // The plain stream written out now; a reader found gone stops the
  // program. The terminal window: nothing (its rows are on the screen).
  void flush_stream();
  // The normal end: the inactive terminal window served until it is closed,
  // the plain stream written out. Returns; a reader found gone at this last
  // moment stops the program.
  void finish();

  // The window's step of the program's end, after the records are written
  // out: after a stop, a terminal window that Ctrl+C (or SIGINT, not yet
  // acted on) stopped is served, inactive, until it is closed; then the
  // terminal is given back, or the plain stream written out. Once.
  void end(bool stopped);
  // Gives the terminal back, or writes the plain stream out, at once.
  void take_down();

  // While held, the event points leave the stop signals' flags raised for
  // the first event point after: a stop signal that comes while the
  // program's last line is written (and drawn) waits until it is. What the
  // backend reports still counts: a terminal given up, a stream broken.
  void hold_stop_signals(bool held) { stops_held_ = held; }

  // The run-time error box on the terminal, in place of the window, until it
  // is dismissed, with `note` (what the program's files hold) below its words: served by the window's one
  // loop with the key table's error-box keys (and its button, a stop signal, the terminal gone). False where
  // no terminal can show it (the plain stream).
  bool show_error_box(std::string_view report, std::string_view detail, std::string_view note = {});

  // How far the lines written have reached the reader of the plain stream
  // (nothing where the terminal shows them).
  Delivery delivery() const { return plain_ ? plain_->delivery() : Delivery{}; }

  // For the tests: whether a backend shows the screen, and the screen.
  bool shown() const { return shown_; }
  const Screen* screen() const { return screen_.get(); }

 private:
  enum class Mode { undecided, terminal, plain };

  bool ensure_window();
  void open_backend();
  bool terminal_wanted();
  std::string caption(bool inactive) const;
  void hand_over(std::span<const std::uint8_t> bytes);
  bool row_taken_directly(std::span<const std::uint8_t> text);
  void process_events(bool wait);
  void dispatch_all(const std::vector<Event>& events);
  void react(Reaction reaction);
  void discard_window();
  void serve_inactive();
  void serve_until_closed(Backend& backend, Screen* view);
  void update_status();
  void take_signal_events(std::vector<Event>& out);

  ProgramRuntime& runtime_;
  runtime::SignalState& signals_;
  std::function<std::unique_ptr<Backend>()> make_terminal_;
  std::unique_ptr<Backend> terminal_;
  std::unique_ptr<Backend> plain_;
  bool terminal_asked_ = false;

  int columns_ = 80;
  int rows_ = 25;
  bool tracking_ = true;
  std::string title_;
  bool title_set_ = false;

  std::unique_ptr<Screen> screen_;
  Backend* backend_ = nullptr;  // terminal_ or plain_, once a window was shown
  Mode mode_ = Mode::undecided;
  bool shown_ = false;  // a backend shows the screen
  // The last key test found no key and nothing was written since: the
  // program is waiting for a key, so the next key test may block.
  bool idle_ = false;
  Dispatcher dispatcher_;
  std::vector<Event> events_;
  std::string interrupt_note_;
  std::string summary_;
  std::string short_summary_;
  bool interrupted_ = false;  // Ctrl+C stopped the program
  bool ended_ = false;
  bool stops_held_ = false;
  WindowStatus status_;       // as the backend was last told
  bool status_sent_ = false;  // the backend shown has been told
};

// Makes `window` the one that the free functions of text_window.h use.
void bind_program_window(TextWindow& window);

}  // namespace window
