#include "runtime/run_error.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

IDSTOOLS_MODULE(0x0102);

namespace runtime {
namespace {

// The module numbers the source files named for themselves. Filled while
// the program's static objects are made, before main; never freed.
struct Module {
  const char* file;
  std::uint16_t number;
};
constexpr int kMaxModules = 64;
Module g_modules[kMaxModules] = {};
int g_module_count = 0;

constexpr int kMaxExitHandlers = 8;
ExitHandler g_handlers[kMaxExitHandlers] = {};
bool g_handler_ran[kMaxExitHandlers] = {};
int g_handler_count = 0;
ExitHandler g_stop_handlers[kMaxExitHandlers] = {};
int g_stop_handler_count = 0;
int g_exit_code = 0;

void present_on_stderr(std::string_view report, std::string_view detail) {
  std::string text(report);
  text += '\n';
  if (!detail.empty()) {
    text += detail;
    text += '\n';
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
}

ErrorPresenter g_presenter = present_on_stderr;

// A normal return from main or exit() runs the handlers too.
void run_exit_handlers_at_exit() { run_exit_handlers(); }

}  // namespace

ModuleNumber::ModuleNumber(const char* file_name, std::uint16_t number) {
  if (g_module_count < kMaxModules) g_modules[g_module_count++] = Module{file_name, number};
}

std::uint16_t module_of(std::string_view file_name) {
  for (int i = 0; i < g_module_count; ++i) {
    if (file_name == g_modules[i].file) return g_modules[i].number;
  }
  return 0;
}

Place place_of(const std::source_location& where) {
  return Place{module_of(where.file_name()), static_cast<std::uint16_t>(where.line())};
}

std::string format_report(std::uint16_t code, Place place) {
  char text[40];
  std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.", static_cast<unsigned>(code),
                static_cast<unsigned>(place.module), static_cast<unsigned>(place.position));
  return text;
}

void set_error_presenter(ErrorPresenter presenter) {
  g_presenter = presenter != nullptr ? presenter : present_on_stderr;
}

void add_exit_handler(ExitHandler handler) {
  if (g_handler_count == kMaxExitHandlers || handler == nullptr) {
    std::fputs("idstools: internal error: exit handler table full\n", stderr);
    std::abort();
  }
  if (g_handler_count == 0) std::atexit(run_exit_handlers_at_exit);
  g_handlers[g_handler_count++] = handler;
}

void run_exit_handlers() {
  // Each handler is marked before it runs, so that a handler that stops the
  // program itself is not entered a second time.
  for (int i = g_handler_count - 1; i >= 0; --i) {
    if (g_handler_ran[i]) continue;
    g_handler_ran[i] = true;
    g_handlers[i]();
  }
}

void add_stop_handler(ExitHandler handler) {
  if (g_stop_handler_count == kMaxExitHandlers || handler == nullptr) {
    std::fputs("idstools: internal error: stop handler table full\n", stderr);
    std::abort();
  }
  g_stop_handlers[g_stop_handler_count++] = handler;
}

void run_stop_handlers() {
  for (int i = g_stop_handler_count - 1; i >= 0; --i) g_stop_handlers[i]();
}

void set_exit_code(int code) { g_exit_code = code; }
int exit_code() { return g_exit_code; }

void run_time_error(std::uint16_t code, std::string_view detail, const std::source_location& where) {
  run_exit_handlers();
  std::fflush(stdout);
  g_presenter(format_report(code, place_of(where)), detail);
  std::fflush(stderr);
  _exit(code);
}

void terminate(int code) {
  run_exit_handlers();
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace runtime
