#pragma once
// Start-up of every program: the command line and the process-wide set-up.

#include <string_view>

namespace runtime {

struct ProgramInfo {
  std::string_view name;  // "acctsweep"
  std::string_view help;  // the --help text, without the version line
};

// The exit code of a command line the program does not understand (not 2,
// which is DOS's "file not found").
inline constexpr int kUsageError = 64;

// Answers --help and --version (exit 0); any other argument is a one-line error
// on standard error and exit 64, with nothing read or written. Without
// arguments it returns: the program then runs as it always does.
void start_program(int argc, char** argv, const ProgramInfo& info);

// The program file's full path (at most 79 characters kept): the default title.
std::string_view program_path();

}  // namespace runtime
