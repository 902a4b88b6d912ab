#include "runtime/exit_codes.h"

#include <string>

namespace runtime {
namespace {

constexpr std::size_t kWidth = 79;
constexpr std::size_t kIndent = 7;  // "  255  ": the code right-aligned in 5 columns, two spaces

// `words` after `first` (the code's column), broken at spaces so that no line
// is wider than kWidth; the lines after the first are indented to the words.
std::string wrapped(std::string first, std::string_view words) {
  std::string text;
  std::string line = std::move(first);
  bool line_has_words = false;
  while (!words.empty()) {
    const std::size_t space = words.find(' ');
    const std::string_view word = words.substr(0, space);
    words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
    if (line_has_words && line.size() + 1 + word.size() > kWidth) {
      text += line + "\n";
      line = std::string(kIndent, ' ');
      line_has_words = false;
    }
    if (line_has_words) line += ' ';
    line += word;
    line_has_words = true;
  }
  return text + line + "\n";
}

}  // namespace

std::string exit_codes_help(Programs program) {
  std::string text = "Exit codes:\n";
  for (const ExitCode& entry : kExitCodes) {
    if (!gives(entry.programs, program)) continue;
    std::string code = std::to_string(entry.code);
    text += wrapped(std::string(kIndent - 2 - code.size(), ' ') + code + "  ", entry.words);
  }
  return text;
}

}  // namespace runtime
