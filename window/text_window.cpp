// The free functions of the text window: a thin facade over the one
// TextWindow of the program (text_window_core.h), bound to the program's
// run-time, the terminal and the plain stream.

#include "window/text_window.h"

#include <unistd.h>

#include <string>

#include "runtime/program.h"
#include "runtime/run_error.h"
#include "runtime/signal_state.h"
#include "window/backend.h"
#include "window/signals.h"
#include "window/text_window_core.h"

namespace window {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class ProcessRuntime final : public ProgramRuntime {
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

std::unique_ptr<Backend> make_terminal() {
  return terminal_available() ? make_curses_backend(runtime::process_signals()) : nullptr;
}

// Never destroyed: the exit handlers use it up to the last moment.
TextWindow& the_window() {
  static ProcessRuntime& process = *new ProcessRuntime;
  static TextWindow& instance = *new TextWindow(process, runtime::process_signals(), make_terminal,
                                                make_plain_backend(runtime::process_signals()));
  return instance;
}

void present_error(std::string_view report, std::string_view detail) {
  if (isatty(STDOUT_FILENO)) show_error_box(runtime::process_signals(), report, detail);
  std::string text(report);
  text += '\n';
  if (!detail.empty()) {
    text += detail;
    text += '\n';
  }
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

void take_down_window() { the_window().take_down(); }

}  // namespace

void set_screen_size(int columns, int rows) { the_window().set_screen_size(columns, rows); }
void set_auto_tracking(bool on) { the_window().set_auto_tracking(on); }
void set_title(std::string_view title) { the_window().set_title(title); }
void set_interrupt_note(std::string_view note) { the_window().set_interrupt_note(note); }

void write_text(std::initializer_list<std::span<const std::uint8_t>> pieces) {
  the_window().write_statement(pieces, false);
}

void write_line(std::initializer_list<std::span<const std::uint8_t>> pieces) {
  the_window().write_statement(pieces, true);
}

void write_line(std::string_view text) { the_window().write_statement({bytes_of(text)}, true); }

void write_block(std::span<const std::uint8_t> bytes) { the_window().write_block(bytes); }

bool key_pressed() { return the_window().key_test(); }

void drain_events() { the_window().drain(); }

void wait_for_key() { the_window().wait_for_key(); }

void finish() { the_window().finish(); }

void install() {
  the_window();
  install_signal_handlers();
  runtime::set_error_presenter(present_error);
  runtime::add_exit_handler(take_down_window);
}

}  // namespace window
