#pragma once
// Start-up of every program: the command line and the process-wide set-up.

#include <span>
#include <string_view>

#include "runtime/exit_codes.h"

namespace process {

// An option of a program's own, given as "--name=VALUE", at most once.
struct Option {
  std::string_view name;   // "--wait"
  std::string_view value;  // what VALUE stands for in the usage line: "SECONDS"
  // Takes the value given: nullptr, or what the value must be ("a whole
  // number of seconds"), for the error.
  const char* (*take)(std::string_view value);
};

struct ProgramInfo {
  std::string_view name;       // "acctsweep"
  std::string_view help;       // what the program does, for --help
  runtime::Programs programs;  // whose exit codes --help lists
  std::span<const Option> options = {};
};

// Answers --help (its usage line, `help`, the program's exit codes and the
// version line) and --version (exit 0), each given alone; takes the
// program's own options; any other argument, a value an option cannot take
// and an option given twice are a one-line error on standard error and exit
// 64, with nothing read or written. Otherwise it returns: the program then
// runs as it always does, with the options it was given.
void start_program(int argc, char** argv, const ProgramInfo& info);

// The program file's full path (at most 79 characters kept): the default title.
std::string_view program_path();

}  // namespace process
