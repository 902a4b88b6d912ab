#pragma once
// Run-time errors, exit handlers and the process exit code.

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace runtime {

// Where a failure was detected: a module number per source file and the line.
struct Place {
  std::uint16_t module;
  std::uint16_t position;
};

// Each source file that can be the place of a run-time error names its own
// module number once, at namespace scope: IDSTOOLS_MODULE(0x0401);
// The high byte names the folder, the low byte the file, so "0401:002A"
// reads as that file, line 42. A file that names none reports module 0000.
class ModuleNumber {
 public:
  ModuleNumber(const char* file_name, std::uint16_t number);
};

#define IDSTOOLS_MODULE(number)                                                            \
  namespace {                                                                              \
  [[maybe_unused]] const ::runtime::ModuleNumber idstools_module_number{__FILE__, number}; \
  }                                                                                        \
  static_assert(true)

// The module number a source file named for itself (0 if none). `file_name`
// is the path the compiler was given, as in std::source_location.
std::uint16_t module_of(std::string_view file_name);

// The place of `where`: its file's module number and its line.
Place place_of(const std::source_location& where);

// "Runtime error 100 at 0003:002A."
std::string format_report(std::uint16_t code, Place place);

// Shows the two report lines (the template line and the plain words). The
// window layer installs one that draws the box in a terminal; the default
// writes both lines to standard error.
using ErrorPresenter = void (*)(std::string_view report, std::string_view detail);
void set_error_presenter(ErrorPresenter presenter);

// Exit handlers run, most recently added first, before any run-time error
// report and at every end of the program. At most 8.
using ExitHandler = void (*)();
void add_exit_handler(ExitHandler handler);
void run_exit_handlers();  // runs each handler once; safe to call again

// Stop handlers run when the program is stopped but its process does not
// end yet (Ctrl+C in the terminal, before the inactive window waits to be
// closed): what must reach the disk then, such as buffered records. At most 8.
void add_stop_handler(ExitHandler handler);
void run_stop_handlers();  // every handler, each time

// The exit code the process has so far (0 until something sets it); while
// the exit handlers run, the code the process ends with.
void set_exit_code(int code);
int exit_code();

// Runs the exit handlers, reports "Runtime error ..." with `detail` below it,
// and ends the process with `code`.
[[noreturn]] void run_time_error(std::uint16_t code, std::string_view detail,
                                 const std::source_location& where = std::source_location::current());

// Runs the exit handlers and ends the process with `code`, without a message.
[[noreturn]] void terminate(int code);

// A failed allocation anywhere: the exit handlers run (the terminal is given
// back, buffered records written out), the report for code 203 is written
// to standard error without allocating, and the process ends with 203.
// Installed as the C++ new-handler by start-up; also for C calls that fail
// for want of memory.
[[noreturn]] void out_of_memory();

// `text` as it may be shown on a terminal: printable ASCII and well-formed
// UTF-8 of printable characters stay; every other byte (controls, DEL, C1
// controls, bytes of invalid UTF-8) is shown as \xHH. Paths, the environment
// and file contents reach standard error only through this.
std::string visible(std::string_view text);

// Writes visible(text) and a newline to standard error.
void print_error_line(std::string_view text);

// The program's name, as in its messages ("acctsweep").
std::string program_name();

}  // namespace runtime
