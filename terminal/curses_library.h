#pragma once
// The terminal library, ncursesw (with tinfo, which it needs), loaded when
// the first window is wanted and never before: a plain run (cron, a file, a
// pipe) neither loads nor relocates it at its start, where that took longer
// than an empty board's purge. This is the one file of the programs that
// knows curses: curses_library.cpp is the one that includes its header, and
// every call into the library goes through the one table of its functions
// there, looked up with dlsym, by the functions below, in the terminal
// backend's own terms. Each acts on the current screen (curses' stdscr);
// all of them but load() and load_failure() need the library loaded, which
// the terminal backend is made only once it is (make_terminal_backend).

#include <cstdio>
#include <span>
#include <string>

#include "terminal/input.h"

struct screen;  // curses' SCREEN

namespace terminal::curses {

// The library's file, by the name of its ABI (that of the header built with).
extern const char* const kLibraryName;

// Loads the library and looks every function of the table up, at the first
// call; true when all of them are there. Later calls answer at once. A
// library that cannot be loaded, or that lacks one of them, is not used:
// load_failure() then gives the dynamic loader's words.
bool load();
const std::string& load_failure();

// Loads the terminal description of `term` (tgetent): true when found.
bool load_description(const char* term);
// The string capability `name` of the terminal being set up (tigetstr):
// nullptr where it has none, or (char*)-1 where `name` is no string
// capability.
const char* string_capability(const char* name);

// A screen on `output`, read from `input` (newterm, for TERM): nullptr where
// TERM has no usable description.
screen* new_screen(FILE* output, FILE* input);
void set_screen(screen* session);     // set_term
void delete_screen(screen* session);  // delscreen
void end_screen();                    // endwin: the terminal's modes given back
bool screen_ended();                  // isendwin
void update();                        // doupdate
void stage();                         // wnoutrefresh: the screen into the next update
void erase_screen();                  // werase
void redraw_all();                    // clearok(curscr): the next update draws everything
void reset_program_mode();            // reset_prog_mode

// The window's modes: raw keys, no echo, no newline mapping, no flush on an
// interrupt.
void set_raw_modes();
void set_no_delay(bool on);  // nodelay
void set_timeout(int ms);    // wtimeout
void no_typeahead_check();   // typeahead(-1)
void set_escape_delay(int ms);
// The cursor's visibility (curs_set): the one before, or kError.
int set_cursor(int visibility);
inline constexpr int kError = -1;  // curses' ERR
void set_keypad(bool on);
// Mouse reports of every button and modifier of MouseButtons (mousemask):
// true where the terminal has a mouse. stop_mouse() ends them.
bool start_mouse();
void stop_mouse();
// A press and a release come as they are read, not held back to be made a
// click (mouseinterval(0)).
void no_click_resolution();

int width();                         // getmaxx
int height();                        // getmaxy
void resize(int rows, int columns);  // resize_term

// The next input (wget_wch, as the timeout or no-delay mode has it): false
// where there is none.
bool read_input(RawInput& input);
// The next mouse report of those curses decoded (getmouse), newest first:
// false where none is left.
bool next_mouse(LibraryMouse& mouse);
void bell();  // beep

// Cell attributes, as bits (curses' A_ attributes).
enum Attributes : unsigned {
  kNormal = 0,
  kReverse = 1u << 0,
  kBold = 1u << 1,
  kUnderline = 1u << 2,
};
enum class Colour { terminal_default, black, red, white };
// Colours where the terminal has them (has_colors, start_color).
bool start_colours();
// The terminal's own colours for the background (use_default_colors).
bool use_terminal_colours();
void define_pair(short pair, Colour foreground, Colour background);  // init_pair
// A run of cells at row `y`, column `x`: `glyphs` with `attributes` and the
// colour pair `pair`, through the wide-character calls where `wide` (each a
// code point), otherwise each an ASCII byte.
void put_cells(int y, int x, std::span<const wchar_t> glyphs, unsigned attributes, short pair, bool wide);

}  // namespace terminal::curses
