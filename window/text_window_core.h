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
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/signal_state.h"
#include "window/backend.h"
#include "window/dispatch.h"
#include "window/event.h"
#include "window/screen.h"

namespace window {

// What the window asks of the program around it: its exit code, the stop
// handlers, its path and its end.
class ProgramRuntime {
 public:
  virtual ~ProgramRuntime() = default;
  virtual int exit_code() const = 0;
  virtual void set_exit_code(int code) = 0;
  // What must reach the disk when the program stops but its window stays.
  virtual void run_stop_handlers() = 0;
  virtual std::string program_path() const = 0;
  // Both run the exit handlers (the window's take_down among them) first
  // and do not return.
  [[noreturn]] void terminate(int code) {
    end_program(code);
    std::abort();
  }
  [[noreturn]] void run_time_error(std::uint16_t code, std::string_view detail,
                                   const std::source_location& where = std::source_location::current()) {
    report_run_time_error(code, detail, where);
    std::abort();
  }

 private:
  virtual void end_program(int code) = 0;
  virtual void report_run_time_error(std::uint16_t code, std::string_view detail,
                                     const std::source_location& where) = 0;
};

class TextWindow {
 public:
  static constexpr std::size_t kHandOverSize = 128;
  static constexpr int kStopExitCode = 255;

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

  // One write statement (see text_window.h).
  void write_statement(std::initializer_list<std::span<const std::uint8_t>> pieces, bool line_end);
  void write_block(std::span<const std::uint8_t> bytes) { hand_over(bytes); }
  bool key_test();
  void drain();
  void wait_for_key();
  [[noreturn]] void finish();
  // The exit handler: the terminal is given back, the plain stream written out.
  void take_down();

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
  void process_events(bool wait);
  void dispatch_all(const std::vector<Event>& events);
  void react(Reaction reaction);
  [[noreturn]] void stop_interrupted();
  void discard_window();
  void serve_inactive();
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
  bool interrupted_ = false;
  WindowStatus status_;       // as the backend was last told
  bool status_sent_ = false;  // the backend shown has been told
};

// Makes `window` the one that the free functions of text_window.h use.
void bind_program_window(TextWindow& window);

}  // namespace window
