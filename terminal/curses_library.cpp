#include "terminal/curses_library.h"

#include <dlfcn.h>

#include <cstdint>
#include <vector>

// The one file that includes the curses header. Its macros (move, erase,
// clear, timeout, OK, ...) stay here too; the library's functions are never
// named but through the table, so that no program links the library: a call
// of one by name is an undefined reference at the link.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/termcap.h>

// The library's name is that of the ABI of the header built with.
static_assert(NCURSES_VERSION_MAJOR == 6, "kLibraryName names the ABI of ncurses 6");
static_assert(terminal::curses::kError == ERR);

namespace terminal::curses {

const char* const kLibraryName = "libncursesw.so.6";

namespace {

// Every function of the library that the terminal backend calls; tinfo's
// (tgetent, tigetstr, raw, keypad, curs_set, ...) are found through
// ncursesw, which needs tinfo and loads it.
// clang-format off
#define IDSTOOLS_CURSES_FUNCTIONS(X) \
  X(tgetent) X(tigetstr) X(newterm) X(set_term) X(delscreen) X(endwin) X(isendwin) \
  X(doupdate) X(wnoutrefresh) X(werase) X(clearok) X(reset_prog_mode) X(raw) X(noecho) \
  X(nonl) X(intrflush) X(nodelay) X(wtimeout) X(typeahead) X(set_escdelay) X(curs_set) \
  X(keypad) X(mousemask) X(mouseinterval) X(getmaxx) X(getmaxy) X(resize_term) X(wget_wch) \
  X(getmouse) X(beep) X(has_colors) X(start_color) X(use_default_colors) X(init_pair) \
  X(setcchar) X(wmove) X(wadd_wchnstr) X(waddchnstr)
// clang-format on

// The table: a pointer of each function's own type (from the header), and
// the library's two screens (variables of tinfo's).
struct Table {
#define IDSTOOLS_CURSES_POINTER(name) decltype(&::name) name##_ = nullptr;
  IDSTOOLS_CURSES_FUNCTIONS(IDSTOOLS_CURSES_POINTER)
#undef IDSTOOLS_CURSES_POINTER
  WINDOW** stdscr_ = nullptr;
  WINDOW** curscr_ = nullptr;
};

Table g_table;
bool g_tried = false;
bool g_loaded = false;
std::string g_failure;

std::string loader_words(const char* fallback) {
  const char* words = dlerror();
  return words != nullptr ? words : fallback;
}

template <typename Pointer>
bool look_up(void* library, const char* name, Pointer& pointer) {
  void* found = dlsym(library, name);
  if (found == nullptr) {
    g_failure = loader_words(name);
    return false;
  }
  pointer = reinterpret_cast<Pointer>(found);
  return true;
}

WINDOW* window() { return *g_table.stdscr_; }

// Presses and releases (no click resolution, so no delay; a press and a
// release read together come as a click): button 1 for the close box, the
// scroll bars and the error box's button, and its moves for a dragged
// thumb; buttons 4 and 5 for the wheel, and Shift for a sideways wheel
// where curses reports it.
constexpr mmask_t kMouseMask = BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED | REPORT_MOUSE_POSITION |
                               BUTTON4_PRESSED | BUTTON5_PRESSED | BUTTON_SHIFT;

LibraryKey library_key(wint_t code) {
  switch (code) {
    case KEY_UP:
      return LibraryKey::up;
    case KEY_DOWN:
      return LibraryKey::down;
    case KEY_LEFT:
      return LibraryKey::left;
    case KEY_RIGHT:
      return LibraryKey::right;
    case KEY_SLEFT:
      return LibraryKey::shift_left;
    case KEY_SRIGHT:
      return LibraryKey::shift_right;
    case KEY_PPAGE:
      return LibraryKey::page_up;
    case KEY_NPAGE:
      return LibraryKey::page_down;
    case KEY_HOME:
      return LibraryKey::home;
    case KEY_END:
      return LibraryKey::end;
    case KEY_A1:
      return LibraryKey::keypad_upper_left;
    case KEY_A3:
      return LibraryKey::keypad_upper_right;
    case KEY_C1:
      return LibraryKey::keypad_lower_left;
    case KEY_C3:
      return LibraryKey::keypad_lower_right;
    case KEY_ENTER:
      return LibraryKey::enter;
    case KEY_BACKSPACE:
      return LibraryKey::backspace;
    case KEY_BREAK:
      return LibraryKey::brk;
    case KEY_F(1):
      return LibraryKey::f1;
    case KEY_F(10):
      return LibraryKey::f10;
    case KEY_MOUSE:
      return LibraryKey::mouse;
    case KEY_RESIZE:
      return LibraryKey::resize;
    default:
      return LibraryKey::other;
  }
}

unsigned mouse_buttons(mmask_t state) {
  struct Bit {
    mmask_t library;
    unsigned ours;
  };
  constexpr Bit kBits[] = {
      {BUTTON1_PRESSED, kButton1Pressed}, {BUTTON1_RELEASED, kButton1Released},
      {BUTTON1_CLICKED, kButton1Clicked}, {BUTTON4_PRESSED, kButton4Pressed},
      {BUTTON5_PRESSED, kButton5Pressed}, {REPORT_MOUSE_POSITION, kMouseMoved},
      {BUTTON_SHIFT, kMouseShift},
  };
  unsigned buttons = 0;
  for (const Bit& bit : kBits) {
    if ((state & bit.library) != 0) buttons |= bit.ours;
  }
  return buttons;
}

attr_t library_attributes(unsigned attributes) {
  attr_t attr = A_NORMAL;
  if ((attributes & kReverse) != 0) attr |= A_REVERSE;
  if ((attributes & kBold) != 0) attr |= A_BOLD;
  if ((attributes & kUnderline) != 0) attr |= A_UNDERLINE;
  return attr;
}

short library_colour(Colour colour) {
  switch (colour) {
    case Colour::terminal_default:
      return -1;
    case Colour::black:
      return COLOR_BLACK;
    case Colour::red:
      return COLOR_RED;
    case Colour::white:
      return COLOR_WHITE;
  }
  return -1;
}

}  // namespace

bool load() {
  if (g_tried) return g_loaded;
  g_tried = true;
  // Every function bound at once: a library that lacks one is refused here,
  // not halfway through a session.
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    g_failure = loader_words(kLibraryName);
    return false;
  }
  Table table;
#define IDSTOOLS_CURSES_LOOK_UP(name) &&look_up(library, #name, table.name##_)
  const bool found = true IDSTOOLS_CURSES_FUNCTIONS(IDSTOOLS_CURSES_LOOK_UP) &&
                     look_up(library, "stdscr", table.stdscr_) && look_up(library, "curscr", table.curscr_);
#undef IDSTOOLS_CURSES_LOOK_UP
  if (!found) {
    dlclose(library);
    return false;
  }
  g_table = table;
  g_loaded = true;
  return true;
}

const std::string& load_failure() { return g_failure; }

bool load_description(const char* term) { return g_table.tgetent_(nullptr, term) == 1; }

const char* string_capability(const char* name) { return g_table.tigetstr_(name); }

screen* new_screen(FILE* output, FILE* input) { return g_table.newterm_(nullptr, output, input); }
void set_screen(screen* session) { g_table.set_term_(session); }
void delete_screen(screen* session) { g_table.delscreen_(session); }
void end_screen() { g_table.endwin_(); }
bool screen_ended() { return g_table.isendwin_() != FALSE; }
void update() { g_table.doupdate_(); }
void stage() { g_table.wnoutrefresh_(window()); }
void erase_screen() { g_table.werase_(window()); }
void redraw_all() { g_table.clearok_(*g_table.curscr_, TRUE); }
void reset_program_mode() { g_table.reset_prog_mode_(); }

void set_raw_modes() {
  g_table.raw_();
  g_table.noecho_();
  g_table.nonl_();
  g_table.intrflush_(window(), FALSE);
}

void set_no_delay(bool on) { g_table.nodelay_(window(), on ? TRUE : FALSE); }
void set_timeout(int ms) { g_table.wtimeout_(window(), ms); }
void no_typeahead_check() { g_table.typeahead_(-1); }
void set_escape_delay(int ms) { g_table.set_escdelay_(ms); }
int set_cursor(int visibility) { return g_table.curs_set_(visibility); }
void set_keypad(bool on) { g_table.keypad_(window(), on ? TRUE : FALSE); }
bool start_mouse() { return g_table.mousemask_(kMouseMask, nullptr) != 0; }
void stop_mouse() { g_table.mousemask_(0, nullptr); }
void no_click_resolution() { g_table.mouseinterval_(0); }

int width() { return g_table.getmaxx_(window()); }
int height() { return g_table.getmaxy_(window()); }
void resize(int rows, int columns) { g_table.resize_term_(rows, columns); }

bool read_input(RawInput& input) {
  wint_t ch = 0;
  const int got = g_table.wget_wch_(window(), &ch);
  if (got != OK && got != KEY_CODE_YES) return false;
  input.ch = static_cast<std::uint32_t>(ch);
  input.is_key = got == KEY_CODE_YES;
  input.key = input.is_key ? library_key(ch) : LibraryKey::other;
  return true;
}

bool next_mouse(LibraryMouse& mouse) {
  MEVENT event{};
  if (g_table.getmouse_(&event) != OK) return false;
  mouse = {mouse_buttons(event.bstate), event.x, event.y};
  return true;
}

void bell() { g_table.beep_(); }

bool start_colours() { return g_table.has_colors_() != FALSE && g_table.start_color_() == OK; }
bool use_terminal_colours() { return g_table.use_default_colors_() == OK; }
void define_pair(short pair, Colour foreground, Colour background) {
  g_table.init_pair_(pair, library_colour(foreground), library_colour(background));
}

void put_cells(int y, int x, std::span<const wchar_t> glyphs, unsigned attributes, short pair, bool wide) {
  const attr_t attr = library_attributes(attributes);
  const int count = static_cast<int>(glyphs.size());
  WINDOW* const screen_window = window();
  if (g_table.wmove_(screen_window, y, x) == ERR) return;
  // Kept from one run to the next: a repaint draws a few runs a row.
  if (wide) {
    static std::vector<cchar_t> cells;
    cells.resize(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      const wchar_t text[2] = {glyphs[i], L'\0'};
      g_table.setcchar_(&cells[i], text, attr, pair, nullptr);
    }
    g_table.wadd_wchnstr_(screen_window, cells.data(), count);
  } else {
    static std::vector<chtype> cells;
    cells.resize(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      cells[i] = static_cast<chtype>(glyphs[i] < 0x80 ? glyphs[i] : '?') | attr | COLOR_PAIR(pair);
    }
    g_table.waddchnstr_(screen_window, cells.data(), count);
  }
}

}  // namespace terminal::curses
