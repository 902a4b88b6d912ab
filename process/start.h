#pragma once
// Start-up of every program: the command line and the process-wide set-up.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/exit_codes.h"

namespace process {

// One option of a program's command line, as its table names it. A value
// is given as "--log FILE" or "--log=FILE"; an optional one only with "="
// or as the next argument where that does not begin with '-'.
struct Option {
  enum class Value : std::uint8_t { none, required, optional };
  std::string_view name;  // "--log"
  Value value = Value::none;
  std::string_view value_name;  // "FILE": the usage line's and --help's word for it
  // An option that is a run of its own (--install): given with no other one.
  bool alone = false;
  std::string_view help;  // its words in --help, one line or more
};

// The options given on the command line, in the program's table's terms.
class Options {
 public:
  bool given(std::string_view name) const;
  // The value given with `name`; empty where none was (or the option was not given).
  std::string_view value(std::string_view name) const;
  // No option was given: the program's plain run.
  bool none() const { return given_.empty(); }

  // For start_program().
  void add(std::string_view name, std::string value) { given_.push_back({name, std::move(value)}); }

 private:
  struct Given {
    std::string_view name;
    std::string value;
  };
  std::vector<Given> given_;
};

struct ProgramInfo {
  std::string_view name;       // "acctsweep"
  std::string_view help;       // what the program does, for --help
  runtime::Programs programs;  // whose exit codes --help lists
  std::span<const Option> options = {};
  std::string_view keys = {};  // the window's keys, for --help after the options
};

// Answers --help (its usage lines, `help`, the options, the window's keys,
// the program's exit codes and the version line) and --version (exit 0); an argument that is
// not in the table, an option given twice, a value missing or given to an
// option that takes none, and an option that runs alone given with another
// are a one-line error on standard error and exit 64, with nothing read or
// written. Otherwise it returns the options given: without arguments none,
// and the program then runs as it always does.
Options start_program(int argc, char** argv, const ProgramInfo& info);

// The usage lines of --help: "Usage: acctsweep [--log FILE]", then one line
// for each option that runs alone, and the line of --help and --version.
std::string usage_text(const ProgramInfo& info);

// The program file's full path, which the window's default title is made of.
std::string_view program_path();

}  // namespace process
