#include "process/stop_point.h"

#include <unistd.h>

#include <new>
#include <string>

#include "output/plain_stream.h"
#include "process/crash_guard.h"
#include "process/signals.h"
#include "process/start.h"
#include "process/terminal_backend.h"
#include "runtime/io_status.h"
#include "runtime/record_file.h"
#include "runtime/run_error.h"
#include "runtime/signal_state.h"
#include "window/text_window_core.h"

namespace process {

namespace {

using runtime::Ending;

class ProcessRuntime final : public window::ProgramRuntime {
 public:
  int exit_code() const override { return runtime::exit_code(); }
  std::string program_path() const override { return std::string(process::program_path()); }
};

std::unique_ptr<window::Backend> make_terminal() { return make_terminal_backend(runtime::process_signals()); }

// The steps of the program's end, in their order.
enum class Step { records, window, terminal_settings, word, done };

// The state of the program's end: process-wide, since out_of_memory() may
// enter it again from any of its steps.
struct End {
  const Program* program = nullptr;
  window::TextWindow* window = nullptr;  // made before the steps run, never destroyed
  Step next = Step::records;
  Ending ending;
  bool said_out_of_memory = false;
};
End g_end;

// An ending met while the program ends replaces one that has nothing to say
// (the normal end); running out of memory replaces any.
void adopt(Ending& later) {
  if (later.kind == Ending::Kind::out_of_memory || g_end.ending.kind == Ending::Kind::exit) {
    g_end.ending = std::move(later);
  }
  runtime::set_exit_code(g_end.ending.code);
}

void say(const Ending& ending) {
  const bool failed = ending.kind == Ending::Kind::stop || ending.kind == Ending::Kind::run_time_error;
  if (failed && g_end.program != nullptr && g_end.program->before_word != nullptr)
    g_end.program->before_word();
  if (ending.kind != Ending::Kind::out_of_memory) {
    say_again_why_plain_text(g_end.window != nullptr && g_end.window->delivery().written > 0);
  }
  switch (ending.kind) {
    case Ending::Kind::exit:
      break;
    case Ending::Kind::stop:
      if (g_end.program != nullptr && g_end.program->say_when_stopped != nullptr) {
        g_end.program->say_when_stopped();
      }
      break;
    case Ending::Kind::run_time_error: {
      const auto files_word = g_end.program != nullptr ? g_end.program->files_word : nullptr;
      if (g_end.window != nullptr) {
        g_end.window->show_error_box(ending.report, ending.detail, files_word ? files_word(true) : "");
      }
      runtime::write_report(ending.report, ending.detail);
      const std::string files = files_word ? files_word(false) : std::string();
      if (!files.empty()) runtime::print_error_line(runtime::program_name() + ": " + files);
      break;
    }
    case Ending::Kind::out_of_memory:
      g_end.said_out_of_memory = true;
      runtime::write_out_of_memory_report();
      break;
  }
}

void run_step(Step step) {
  switch (step) {
    case Step::records:
      runtime::RecordFile::write_out_open_files();
      break;
    case Step::window:
      if (g_end.window != nullptr) g_end.window->end(g_end.ending.kind == Ending::Kind::stop);
      break;
    case Step::terminal_settings:
      restore_terminal_settings();
      break;
    case Step::word:
      say(g_end.ending);
      break;
    case Step::done:
      break;
  }
}

// The program's end after `ending` (see run_program). Each step runs once:
// entered again (out of memory in a step), it goes on with the steps not yet
// begun.
int end_program(Ending& ending) {
  adopt(ending);
  while (g_end.next != Step::done) {
    const Step step = g_end.next;
    g_end.next = static_cast<Step>(static_cast<int>(step) + 1);
    try {
      run_step(step);
    } catch (Ending& later) {
      adopt(later);
    }
  }
  return g_end.ending.code;
}

}  // namespace

int run_program(int argc, char** argv, const Program& program) {
  g_end.program = &program;
  std::set_new_handler(out_of_memory);
  install_signal_handlers();
  static ProcessRuntime process;
  g_end.window = new window::TextWindow(process, runtime::process_signals(), make_terminal,
                                        output::make_plain_backend(runtime::process_signals()));
  window::bind_program_window(*g_end.window);

  Ending ending;
  try {
    program.run(argc, argv);
    ending.code = runtime::exit_code();
  } catch (Ending& thrown) {
    ending = std::move(thrown);
  }
  return end_program(ending);
}

void out_of_memory() {
  Ending ending{Ending::Kind::out_of_memory, runtime::kOutOfMemory, {}, {}};
  const int code = end_program(ending);
  // Out of memory again while the word was being said.
  if (!g_end.said_out_of_memory) runtime::write_out_of_memory_report();
  _exit(code);
}

}  // namespace process
