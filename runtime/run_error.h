#pragma once
// Run-time errors, the ends of a program and the process exit code.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/place.h"

namespace runtime {

// "Runtime error 100 at 0003:002A.": the code, the module number and the position.
std::string format_report(std::uint16_t code, std::uint16_t module, std::uint16_t position);

// The exit code of a program that stops before its end: Ctrl+C, the close,
// SIGINT, SIGTERM, SIGHUP, SIGQUIT, the reader of its output gone.
inline constexpr int kStopExitCode = 255;

// How a program ends before the end of its steps. Whatever ends it below
// main throws an Ending, and the program's one stop point catches it
// (process/stop_point.h): the process then ends there, after one teardown,
// with `code`.
struct Ending {
  enum class Kind : std::uint8_t {
    exit,            // with `code` and nothing more to say (--help, a bad command line)
    stop,            // a stop, with 255
    run_time_error,  // the report "Runtime error ..." (`report`), its plain words as visible()
                     // shows them (`detail`), and `code`
    out_of_memory,   // 203; its report is written without allocating
  };
  Kind kind = Kind::exit;
  int code = 0;
  std::string report;
  std::string detail;
};

// The exit code the process has so far (0 until something sets it); while
// the program ends, the code it ends with.
void set_exit_code(int code);
int exit_code();

// Ends the program with run-time error `code`: "Runtime error ..." placed at
// `where`, with `detail` below it. Thrown to the program's stop point.
[[noreturn]] void run_time_error(std::uint16_t code, std::string_view detail, Place where = Place::here());

// Ends the program with `code`, without a message. Thrown to the program's
// stop point.
[[noreturn]] void terminate(int code);

// Stops the program with 255 (a stop signal, the close, Ctrl+C, the reader
// gone). Thrown to the program's stop point.
[[noreturn]] void stop_program();

// Writes the two report lines to standard error: the template line and the
// plain words (none when `detail` is empty).
void write_report(std::string_view report, std::string_view detail);

// Writes the report of run-time error 203, "out of memory", to standard
// error without allocating.
void write_out_of_memory_report();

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
