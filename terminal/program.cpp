// The programs' text window bound to the process: its run-time, its signals,
// the terminal and the plain stream.

#include "terminal/program.h"

#include <unistd.h>

#include <string>

#include "runtime/program.h"
#include "runtime/run_error.h"
#include "runtime/signal_state.h"
#include "terminal/backends.h"
#include "terminal/signals.h"
#include "window/text_window_core.h"

namespace terminal {

namespace {

// Holds no state of its own: each override forwards to the run-time's free functions, so an exit
// code set through the window is the process's own.
class ProcessRuntime final : public window::ProgramRuntime {
 public:
  int exit_code() const override { return runtime::exit_code(); }
  void set_exit_code(int code) override { runtime::set_exit_code(code); }
  void run_stop_handlers() override { runtime::run_stop_handlers(); }
  std::string program_path() const override { return std::string(runtime::program_path()); }

 private:
  void end_program(int code) override { runtime::terminate(code); }
  void report_run_time_error(std::uint16_t code, std::string_view detail,
                             const std::source_location& where) override {
    runtime::run_time_error(code, detail, where);
  }
};

// Handed to the window as a function, so TERM is examined when the window calls it, not at
// start-up; nullptr means no usable terminal.
std::unique_ptr<window::Backend> make_terminal() {
  return terminal_available() ? make_curses_backend(runtime::process_signals()) : nullptr;
}

// Never destroyed: the exit handlers use it up to the last moment.
window::TextWindow& the_window() {
  static ProcessRuntime& process = *new ProcessRuntime;
  // The plain backend, unlike the terminal one, is built right here, on the first call.
  static window::TextWindow& instance = *new window::TextWindow(
      process, runtime::process_signals(), make_terminal, make_plain_backend(runtime::process_signals()));
  return instance;
}

// The box needs stdout to be a terminal; the text goes to stderr either way, once the box call
// returns. Report "R" with detail "D" gives "R\nD\n", with an empty detail just "R\n".
void present_error(std::string_view report, std::string_view detail) {
  if (isatty(STDOUT_FILENO)) show_error_box(runtime::process_signals(), report, detail);
  std::string text(report);
  text += '\n';
  if (!detail.empty()) {
    text += detail;
    text += '\n';
  }
  // One unbuffered write; a failed or short one is not retried.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

void take_down_window() { the_window().take_down(); }

}  // namespace

void install() {
  // This first call to the_window() builds the window, so the exit handler registered below finds
  // it already there.
  window::bind_program_window(the_window());
  install_signal_handlers();
  runtime::set_error_presenter(present_error);
  runtime::add_exit_handler(take_down_window);
}

}  // namespace terminal
