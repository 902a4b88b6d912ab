#include "process/crash_guard.h"

#include <setjmp.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <new>

#include "output/terminal_output.h"
#include "runtime/io_status.h"
#include "runtime/run_error.h"

namespace process {
namespace {

sigjmp_buf g_jump;
volatile std::sig_atomic_t g_inside = 0;
termios g_saved_terminal;
bool g_have_saved_terminal = false;
bool g_exit_check_added = false;

extern "C" void on_crash(int signal) {
  if (g_inside != 0) siglongjmp(g_jump, 1);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// A crash or an exit inside a guarded call is the end of an allocation that
// failed: the program's answer to one, its new-handler (the stop point's
// end with 203, which the stop point sets), or where there is none, the
// report of run-time error 203 and the process's end.
[[noreturn]] void end_out_of_memory() {
  if (const std::new_handler handler = std::get_new_handler()) handler();
  runtime::write_out_of_memory_report();
  _exit(runtime::kOutOfMemory);
}

// The library ended the process from inside a guarded call.
void on_exit_inside() {
  if (g_inside == 0) return;
  g_inside = 0;
  restore_terminal_settings();
  end_out_of_memory();
}

}  // namespace

void restore_terminal_settings() {
  if (g_have_saved_terminal) tcsetattr(STDOUT_FILENO, TCSANOW, &g_saved_terminal);
}

void keep_terminal_settings(const termios& found) {
  if (g_have_saved_terminal) return;
  g_saved_terminal = found;
  g_have_saved_terminal = true;
}

void run_guarded(void (*call)(void* context), void* context) {
  if (!g_exit_check_added) {
    g_exit_check_added = true;
    std::atexit(on_exit_inside);
  }
  // The settings the program started with: later calls may come while the
  // library has the terminal in its own modes.
  if (!g_have_saved_terminal) g_have_saved_terminal = tcgetattr(STDOUT_FILENO, &g_saved_terminal) == 0;
  struct sigaction crash = {};
  crash.sa_handler = on_crash;
  sigemptyset(&crash.sa_mask);
  struct sigaction old_segv = {};
  struct sigaction old_bus = {};
  sigaction(SIGSEGV, &crash, &old_segv);
  sigaction(SIGBUS, &crash, &old_bus);
  if (sigsetjmp(g_jump, 1) != 0) {
    g_inside = 0;
    output::abandon_output_sections();
    sigaction(SIGSEGV, &old_segv, nullptr);
    sigaction(SIGBUS, &old_bus, nullptr);
    restore_terminal_settings();
    end_out_of_memory();
  }
  g_inside = 1;
  output::in_output_section([call, context] { call(context); });
  g_inside = 0;
  sigaction(SIGSEGV, &old_segv, nullptr);
  sigaction(SIGBUS, &old_bus, nullptr);
}

}  // namespace process
