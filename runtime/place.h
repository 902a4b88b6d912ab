#pragma once
// The place of a run-time error, "MMMM:PPPP" in its report: the module
// number of the source file that named it, and the line there.
//
// The module numbers, one line per source file that can name a place, are
// known at compile time: the high byte names the folder (01 runtime, 03
// window, 04 purge, 05 listing, 07 output, 08 process, 0F the tests), the
// low byte the file, so "0401:002A" reads as purge/main.cpp, line 42. No two
// share a number (checked below); a file not in the table names module 0000.

#include <cstdint>
#include <string_view>

namespace runtime {

struct ModuleNumber {
  std::string_view file;  // its path in the tree
  std::uint16_t number;
};

inline constexpr ModuleNumber kModuleNumbers[] = {
    {"runtime/run_error.cpp", 0x0102},
    {"window/text_window_core.cpp", 0x0301},
    {"purge/main.cpp", 0x0401},
    {"purge/install.cpp", 0x0402},
    {"purge/report_log.cpp", 0x0403},
    {"listing/main.cpp", 0x0501},
    {"output/plain_stream.cpp", 0x0701},
    {"process/start.cpp", 0x0801},
    {"runtime/run_error_test.cpp", 0x0F01},
    {"tests/wintest/wintest_main.cpp", 0x0F02},
};

constexpr bool module_numbers_unique() {
  for (const ModuleNumber& a : kModuleNumbers) {
    int same = 0;
    for (const ModuleNumber& b : kModuleNumbers) same += a.number == b.number ? 1 : 0;
    if (same != 1 || a.number == 0) return false;
  }
  return true;
}
static_assert(module_numbers_unique(), "two modules have one module number (runtime/place.h)");

// The module number of the source file at `path` (as the compiler was
// given it: absolute, or relative to some directory), or 0.
constexpr std::uint16_t module_of(std::string_view path) {
  for (const ModuleNumber& module : kModuleNumbers) {
    if (path.ends_with(module.file) &&
        (path.size() == module.file.size() || path[path.size() - module.file.size() - 1] == '/')) {
      return module.number;
    }
  }
  return 0;
}

struct Place {
  // The source file's path as the compiler was given it (a string literal),
  // or nullptr; its module number is looked up only when a report needs it,
  // so that naming a place costs a call nothing.
  const char* file = nullptr;
  std::uint16_t position = 0;

  constexpr std::uint16_t module() const { return file != nullptr ? module_of(file) : 0; }

  // The place of the line this is written on; as a default argument, of the
  // call that leaves the argument out, in whatever file that call is.
  static constexpr Place here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return {file, static_cast<std::uint16_t>(line)};
  }
};

}  // namespace runtime
