#include "runtime/run_error.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace runtime {
namespace {

// Module numbers of the project's source files. The high byte names the
// folder, the low byte the file, so "0401:002A" reads as purge/main.cpp,
// line 42. A file missing here reports module 0000 with its line.
struct Module {
  std::string_view file;
  std::uint16_t number;
};

constexpr Module kModules[] = {
    {"runtime/record_file.cpp", 0x0101},
    {"runtime/run_error.cpp", 0x0102},
    {"runtime/program.cpp", 0x0103},
    {"runtime/dos_path.cpp", 0x0104},
    {"runtime/io_status.cpp", 0x0105},
    {"userfile/record_io.cpp", 0x0201},
    {"userfile/text.cpp", 0x0202},
    {"window/text_window.cpp", 0x0301},
    {"window/screen.cpp", 0x0302},
    {"window/curses_backend.cpp", 0x0303},
    {"window/plain_backend.cpp", 0x0304},
    {"window/signals.cpp", 0x0305},
    {"window/dispatch.cpp", 0x0306},
    {"window/no_terminal.cpp", 0x0307},
    {"window/cp437.cpp", 0x0308},
    {"window/wintest_main.cpp", 0x0309},
    {"purge/main.cpp", 0x0401},
    {"purge/purge_rules.cpp", 0x0402},
    {"listing/main.cpp", 0x0501},
    {"listing/listing_line.cpp", 0x0502},
    {"tools/gen_userfile.cpp", 0x0601},
};

// True when `path` is `tail` or ends in "/" + `tail`.
bool names_file(std::string_view path, std::string_view tail) {
  if (path.size() < tail.size() || path.substr(path.size() - tail.size()) != tail) return false;
  return path.size() == tail.size() || path[path.size() - tail.size() - 1] == '/';
}

constexpr int kMaxExitHandlers = 8;
ExitHandler g_handlers[kMaxExitHandlers] = {};
bool g_handler_ran[kMaxExitHandlers] = {};
int g_handler_count = 0;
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

std::uint16_t module_of(std::string_view file_name) {
  for (const Module& m : kModules) {
    if (names_file(file_name, m.file)) return m.number;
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
