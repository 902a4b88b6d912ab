#pragma once
// Whether the terminal type named by TERM can hold a window, and the line
// said on standard error when a terminal is written in plain text instead.
// No curses here: the lookup of the type is the session's (session.cpp).

#include <string>

namespace terminal {

enum class TerminalType {
  usable,     // known, with cursor addressing
  unset,      // no TERM
  empty,      // TERM set to the empty text
  unknown,    // no description of that name
  no_cursor,  // a description without cursor addressing (dumb)
};

// The type TERM names, looked up in the terminal descriptions.
TerminalType terminal_type();

// What is said, after the program's name, when a terminal of `type`
// (`term` its TERM, nullptr where unset) gets plain text instead of a
// window: "terminal type 'foo' unknown: writing plain text". Empty for a
// usable type.
std::string plain_text_words(const char* term, TerminalType type);

// Says it on standard error where standard output is a terminal, once the
// window is wanted and TERM cannot hold it.
void say_why_plain_text();

// Says it again at the end of the run, where it was said, standard error is
// a terminal and plain lines followed it (which scroll it away): a step of
// the program's end, before the program's own word.
void say_again_why_plain_text(bool plain_lines_written);

}  // namespace terminal
