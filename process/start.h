#pragma once
// Start-up of every program: the command line and the process-wide set-up.

#include <string_view>

#include "runtime/exit_codes.h"

namespace process {

struct ProgramInfo {
  std::string_view name;       // "acctsweep"
  std::string_view help;       // what the program does, for --help
  runtime::Programs programs;  // whose exit codes --help lists
};

// Answers --help (its usage line, `help`, the program's exit codes and the
// version line) and --version (exit 0); any other argument is a one-line error
// on standard error and exit 64, with nothing read or written. Without
// arguments it returns: the program then runs as it always does.
void start_program(int argc, char** argv, const ProgramInfo& info);

// The program file's full path, which the window's default title is made of.
std::string_view program_path();

}  // namespace process
