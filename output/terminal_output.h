#pragma once
// The window's output to the terminal of standard output, for a terminal
// that may stop reading: a frozen ssh link, a stopped terminal emulator, a
// line held by flow control. A write to such a terminal blocks for as long
// as nobody reads, the terminal library's own included, which takes an
// interrupted write for a pause and writes again.
//
// Every write to the terminal, the library's and the program's own, is made
// inside an output section, while the stop signals (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) are let through. A stop signal that comes during a section and
// finds the terminal taking no output (no room for a byte) gives the
// terminal's output up: the descriptors that the library and the program
// write to are pointed at /dev/null from the signal's handler, so that the
// blocked write, the library's next attempt and every later write return at
// once. Once a stop signal has come, a section that begins finds the
// terminal taking output or gives it up at once, and every section is
// watched: each second that it lasts the terminal is looked at again
// (SIGALRM), and given up as soon as it takes nothing. A terminal that
// reads, however slowly, is never given up.
//
// A terminal given up counts as gone: no window is set up on it again, and
// the window in use reports it as a hang-up. What the program still writes
// to it (the sequences that give the terminal back) goes out only as far as
// the terminal takes it without waiting, through a non-blocking descriptor
// of its own, after a CAN that ends a sequence the give-up cut off; the
// settings are put back with tcsetattr, which does not wait for output.

#include <string_view>

namespace output {

// A descriptor of its own for the terminal library's output on the terminal
// of standard output, for one session; -1 where none can be had or the
// terminal was given up. The session closes it (with the stream it hands the
// library) after forget_library_output().
int open_library_output();
void forget_library_output();

// Writes `bytes` straight to the terminal, past the library: only after the
// library has flushed its own output (doupdate, endwin), so that the order
// is kept. A terminal that has gone takes nothing; one given up takes what
// fits without waiting.
void write_to_terminal(std::string_view bytes);

// True once the terminal's output has been given up.
bool terminal_output_given_up();

// While it lives, the program writes to the terminal (sections nest).
class OutputSection {
 public:
  OutputSection();
  ~OutputSection();
  OutputSection(const OutputSection&) = delete;
  OutputSection& operator=(const OutputSection&) = delete;
};

template <typename Call>
void in_output_section(Call&& call) {
  OutputSection section;
  call();
}

// For a section left by a jump (a crash in the library, on the way to the
// program's end): the sections begun are over.
void abandon_output_sections();

// For the signal handlers, safe there: the stop signals' (after their flag
// is raised) and SIGALRM's, the watch of a section.
void output_on_stop_signal();
void output_on_watch();

}  // namespace output
