/*
 * Turns the terminal type into the explanation for plain text output and only returns it; an empty
 * string means nothing to say.
 */
#include "terminal/terminal_type.h"

namespace terminal {

std::string plain_text_words(const char* term, TerminalType type, std::string_view library_failure) {
  constexpr const char* kPlain = ": writing plain text";
  // A null term becomes empty text, since constructing std::string from a null pointer is
  // undefined.
  const std::string name = term != nullptr ? term : "";
  switch (type) {
    case TerminalType::usable:
      return "";
    case TerminalType::unset:
      return std::string("TERM not set") + kPlain;
    case TerminalType::empty:
      return std::string("TERM empty") + kPlain;
    case TerminalType::unknown:
      return "terminal type '" + name + "' unknown" + kPlain;
    case TerminalType::no_cursor:
      return "terminal type '" + name + "' cannot move the cursor" + kPlain;
    case TerminalType::no_library:
      return "terminal library not loaded (" + std::string(library_failure) + ")" + kPlain;
  }
  // Reached only by a value no case names.
  return "";
}

}  // namespace terminal
