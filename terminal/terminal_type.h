#pragma once
// Whether the terminal type named by TERM can hold a window, and the line
// said on standard error when a terminal is written in plain text instead.
// No curses here: the lookup of the type is the session's (session.cpp).

#include <string>
#include <string_view>

namespace terminal {

enum class TerminalType {
  usable,      // known, with cursor addressing
  unset,       // no TERM
  empty,       // TERM set to the empty text
  unknown,     // no description of that name
  no_cursor,   // a description without cursor addressing (dumb)
  no_library,  // the terminal library could not be loaded to look it up
};

// The type TERM names, looked up in the terminal descriptions, with the
// terminal library loaded for it (curses_library.h) where TERM names one.
TerminalType terminal_type();

// What is said, after the program's name, when a terminal of `type`
// (`term` its TERM, nullptr where unset) gets plain text instead of a
// window: "terminal type 'foo' unknown: writing plain text"; for
// no_library, with the dynamic loader's words `library_failure`. Empty for
// a usable type.
std::string plain_text_words(const char* term, TerminalType type, std::string_view library_failure = {});

// Says it on standard error, for a terminal on standard output whose TERM,
// of `type`, cannot hold the window that is wanted.
void say_why_plain_text(TerminalType type);

// Says it again at the end of the run, where it was said, standard error is
// a terminal and plain lines followed it (which scroll it away): a step of
// the program's end, before the program's own word.
void say_again_why_plain_text(bool plain_lines_written);

}  // namespace terminal
