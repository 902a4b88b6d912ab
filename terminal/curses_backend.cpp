// The terminal backend: the text window drawn full screen with ncursesw on
// the terminal of standard output. What it draws is composed without curses
// (frame.h, error_box_layout.h), what a key or a mouse report does is the
// key table's and the frame's (key_table.h, frame.h), escape sequences
// curses leaves undecoded are escape_decoder.h's, and the title's text is
// terminal_title.h's; this file holds the session (set-up, alternate
// screen, title, job control, restore), the input and the drawing.
//
// Every cell is drawn as its code page 437 glyph through the wide-character
// calls when the locale's codeset is UTF-8, and as its ASCII stand-in
// otherwise: no byte of the virtual screen or of the caption ever reaches the
// terminal as it is, so data cannot send the terminal a control sequence.
//
// This is the only file that includes the curses header: its macros (move,
// clear, erase, scroll, refresh, timeout, OK) collide with ordinary names.

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/backends.h"
#include "terminal/library_guard.h"
#include "terminal/signals.h"
#include "window/cp437.h"
#include "window/error_box_layout.h"
#include "window/escape_decoder.h"
#include "window/frame.h"
#include "window/key_table.h"
#include "window/screen.h"
#include "window/terminal_title.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/termcap.h>

#include "runtime/run_error.h"
#include "runtime/signal_state.h"

IDSTOOLS_MODULE(0x0303);

namespace terminal {
namespace {

using runtime::Signal;
using window::Backend;
using window::BoxCells;
using window::BoxStyle;
using window::byte_of_character;
using window::CellStyle;
using window::character_event;
using window::cp437_ascii;
using window::cp437_glyph;
using window::Decoded;
using window::display_text;
using window::ErrorBoxLayout;
using window::EscapeDecoder;
using window::Event;
using window::EventKind;
using window::Frame;
using window::FrameGlyphs;
using window::FrameLayout;
using window::Key;
using window::key_action;
using window::key_event;
using window::KeyAction;
using window::KeyState;
using window::layout_error_box;
using window::mouse_events;
using window::MouseReport;
using window::Screen;
using window::takes_xterm_title;
using window::title_text;
using window::WindowStatus;

// Repaints during a stream of output are at least this far apart; waits and
// flushes repaint at once.
constexpr long long kRepaintIntervalNs = 25'000'000;
// How long the bytes of one escape sequence may lie apart, for slow links:
// an Esc with no byte after it within this time is the Esc key.
constexpr int kEscDelayMs = 150;
// The terminal's input is polled at most this often while output streams.
constexpr long long kInputCheckIntervalNs = 1'000'000;
constexpr mmask_t kMouseMask = BUTTON1_PRESSED | BUTTON4_PRESSED | BUTTON5_PRESSED | BUTTON_SHIFT;

constexpr wint_t kEsc = 27;

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Writes straight to the terminal, past curses: only after curses has
// flushed its own output (doupdate, endwin), so the order is kept.
void write_to_terminal(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone; nothing to give back
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool usable_string(const char* cap) {
  return cap != nullptr && cap != reinterpret_cast<const char*>(-1) && *cap != '\0';
}

// The stop signals as they stood at one moment; a wait ends only for a stop
// raised since. The size and job control always count.
struct SignalMarks {
  const runtime::SignalState& signals;
  bool sigint = false;
  bool sigterm = false;
  bool sighup = false;

  static SignalMarks now(const runtime::SignalState& signals) {
    return {signals, signals.raised(Signal::interrupt), signals.raised(Signal::close),
            signals.raised(Signal::hangup)};
  }
  static SignalMarks none(const runtime::SignalState& signals) { return {signals}; }

  // A stop signal raised since: nobody is left to serve a window.
  bool stop_raised_since() const {
    return (signals.raised(Signal::interrupt) && !sigint) || (signals.raised(Signal::close) && !sigterm) ||
           (signals.raised(Signal::hangup) && !sighup);
  }
  // Any signal a wait ends for; the size and job control always count.
  bool raised_since() const {
    return stop_raised_since() || signals.raised(Signal::resize) || signals.raised(Signal::suspend) ||
           signals.raised(Signal::resume);
  }
};

// True when the terminal's input has gone: hung up, in error, or at its end
// (readable with nothing to read). Called after curses found no input.
bool input_gone(int fd) {
  pollfd probe{fd, POLLIN, 0};
  if (::poll(&probe, 1, 0) <= 0) return false;
  if ((probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  int pending = 0;
  return (probe.revents & POLLIN) != 0 && (ioctl(fd, FIONREAD, &pending) != 0 || pending == 0);
}

// One curses session on the terminal of standard output, with input from
// standard input when that is the same terminal and from /dev/tty otherwise.
// The locale's character type is taken from the environment for the session
// and given back at its end.
class Terminal {
 public:
  explicit Terminal(runtime::SignalState& signals) : signals_(signals) {}
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() { end(); }

  // Raw keys (Ctrl+C arrives as a byte), no echo, keypad keys, the mouse,
  // the cursor hidden, the alternate screen. False when the terminal cannot
  // be set up; nothing is then left changed.
  bool begin();
  // Gives the terminal back as it was found.
  void end();

  // For job control: gives the terminal back as it was found (screen,
  // modes), and takes it again with every mode set anew and the size read
  // again. The session stays.
  void leave();
  void enter();

  bool active() const { return session_ != nullptr; }
  bool utf8() const { return utf8_; }
  bool hung_up() const { return hung_up_; }

  // Follows a size change of the terminal that SIGWINCH announced. True
  // when there was one.
  bool take_resize();
  // Reads the terminal's size again whether or not SIGWINCH said so.
  void read_size();

  // Whether the terminal has input (or news of its end) to read: one cheap
  // check for the many event points of a stream of output, made at most
  // once per kInputCheckIntervalNs unless `now` is forced. Curses keeps no
  // input of its own between two reads drained with next_input().
  bool pending_input(long long now_ns, bool force);

  // The next input within `ms` milliseconds: the rest of an escape
  // sequence.
  bool next_input_within(int ms, wint_t& ch, bool& is_key);

  // The next pending input without waiting: true with `ch` a character, or a
  // key code when `is_key`. False when nothing is pending; if the terminal
  // has gone, hung_up() then says so.
  bool next_input(wint_t& ch, bool& is_key);

  // Blocks without CPU until input arrives or a signal is raised after
  // `marks`. Signals are blocked between the check and the wait, so none
  // raised in between is missed.
  void wait_input(const SignalMarks& marks) const;

 private:
  bool open_input();
  void close_input();
  void set_modes();

  runtime::SignalState& signals_;
  SCREEN* session_ = nullptr;
  long long input_checked_ns_ = 0;
  bool left_ = false;
  FILE* input_ = nullptr;
  bool own_input_ = false;
  bool utf8_ = false;
  bool hung_up_ = false;
  int saved_cursor_ = ERR;
  std::string saved_locale_;
};

bool Terminal::begin() {
  if (session_ != nullptr || !isatty(STDOUT_FILENO)) return false;
  std::fflush(stdout);
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  saved_locale_ = locale != nullptr ? locale : "C";
  std::setlocale(LC_CTYPE, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  hung_up_ = false;
  left_ = false;
  // Before the session, so that a stop is this file's to carry out (curses
  // would set up its own handler, which restores less).
  catch_job_control_signals();

  if (open_input()) {
    // newterm, unlike initscr, answers an unknown TERM with nullptr.
    guard_library_call([this] {
      session_ = newterm(nullptr, stdout, input_);
      if (session_ != nullptr && !usable_string(tigetstr("cup"))) {
        endwin();
        delscreen(session_);
        session_ = nullptr;
      }
    });
  }
  if (session_ == nullptr) {
    close_input();
    release_job_control_signals();
    std::setlocale(LC_CTYPE, saved_locale_.c_str());
    return false;
  }
  guard_library_call([this] {
    set_term(session_);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    nodelay(stdscr, TRUE);
    // Repaints go out whole: curses would otherwise look for typed-ahead input
    // during each one and cut it short, leaving old and new rows mixed.
    typeahead(-1);
    set_escdelay(kEscDelayMs);
    saved_cursor_ = curs_set(0);
    // Presses only (no click resolution, so no delay): button 1 for the close
    // box and the scroll bars, buttons 4 and 5 for the wheel, and Shift for a
    // sideways wheel where curses reports it (translate_mouse).
    mouseinterval(0);
    set_modes();
  });
  return true;
}

// The keypad and mouse modes, sent to the terminal even where curses
// believes them set already (after a stop the terminal may have lost them).
void Terminal::set_modes() {
  keypad(stdscr, FALSE);
  keypad(stdscr, TRUE);
  mousemask(0, nullptr);
  // SGR mouse reports (1006) carry any coordinate, where the older form
  // ends at column 223; terminals that do not know the mode ignore it.
  if (mousemask(kMouseMask, nullptr) != 0) {
    doupdate();
    std::fflush(stdout);
    write_to_terminal("\x1b[?1006h");
  }
}

void Terminal::end() {
  if (session_ == nullptr) return;
  if (!hung_up_ && !left_) {
    // Without an alternate screen to leave, the window is wiped instead of
    // left behind on the terminal's screen.
    if (!usable_string(tigetstr("rmcup"))) {
      werase(stdscr);
      wnoutrefresh(stdscr);
      doupdate();
    }
    if (saved_cursor_ != ERR) curs_set(saved_cursor_);
  }
  if (!left_) endwin();  // also leaves the alternate screen, the keypad and mouse modes
  if (!hung_up_ && !left_) write_to_terminal("\x1b[?1006l");
  delscreen(session_);
  session_ = nullptr;
  left_ = false;
  close_input();
  release_job_control_signals();
  std::setlocale(LC_CTYPE, saved_locale_.c_str());
}

void Terminal::leave() {
  if (session_ == nullptr || left_ || hung_up_) return;
  if (saved_cursor_ != ERR) curs_set(saved_cursor_);
  endwin();
  write_to_terminal("\x1b[?1006l");
  left_ = true;
}

void Terminal::enter() {
  if (session_ == nullptr || hung_up_) return;
  left_ = false;
  // The next update takes the terminal again: program modes, the alternate
  // screen; the keypad, the mouse and the cursor are set here.
  guard_library_call([this] {
    reset_prog_mode();
    clearok(curscr, TRUE);
    doupdate();
    curs_set(0);
    set_modes();
  });
  read_size();
}

bool Terminal::open_input() {
  struct stat in {};
  struct stat out {};
  if (isatty(STDIN_FILENO) && fstat(STDIN_FILENO, &in) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
      in.st_rdev == out.st_rdev) {
    input_ = stdin;
    own_input_ = false;
    return true;
  }
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  input_ = fdopen(fd, "r");
  if (input_ == nullptr) {
    ::close(fd);
    return false;
  }
  own_input_ = true;
  return true;
}

void Terminal::close_input() {
  if (own_input_ && input_ != nullptr) std::fclose(input_);
  input_ = nullptr;
  own_input_ = false;
}

bool Terminal::take_resize() {
  if (!signals_.take(Signal::resize)) return false;
  read_size();
  return true;
}

void Terminal::read_size() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    guard_library_call([&size] { resize_term(size.ws_row, size.ws_col); });
  }
}

bool Terminal::pending_input(long long now_ns, bool force) {
  if (hung_up_) return false;
  if (!force && now_ns - input_checked_ns_ < kInputCheckIntervalNs) return false;
  input_checked_ns_ = now_ns;
  pollfd probe{fileno(input_), POLLIN, 0};
  return ::poll(&probe, 1, 0) > 0;
}

bool Terminal::next_input_within(int ms, wint_t& ch, bool& is_key) {
  if (hung_up_) return false;
  wtimeout(stdscr, ms);
  const int got = wget_wch(stdscr, &ch);
  nodelay(stdscr, TRUE);
  if (got == KEY_CODE_YES || got == OK) {
    is_key = got == KEY_CODE_YES;
    return true;
  }
  return false;
}

bool Terminal::next_input(wint_t& ch, bool& is_key) {
  if (hung_up_) return false;
  const int got = wget_wch(stdscr, &ch);
  if (got == KEY_CODE_YES || got == OK) {
    is_key = got == KEY_CODE_YES;
    return true;
  }
  if (input_gone(fileno(input_))) hung_up_ = true;
  return false;
}

void Terminal::wait_input(const SignalMarks& marks) const {
  if (hung_up_) return;
  sigset_t before;
  sigprocmask(SIG_BLOCK, &caught_signals(), &before);
  if (!marks.raised_since()) {
    pollfd wait{fileno(input_), POLLIN, 0};
    ppoll(&wait, 1, nullptr, &before);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Draws runs of cells of the board's character set on stdscr: their code
// page 437 glyphs in a UTF-8 locale, their ASCII stand-ins otherwise.
class Glyphs {
 public:
  explicit Glyphs(bool utf8);

  void draw(int y, int x, std::span<const std::uint8_t> cells, attr_t attr = A_NORMAL, short pair = 0);
  bool utf8() const { return utf8_; }

 private:
  static cchar_t make(std::uint8_t cell, attr_t attr, short pair);

  bool utf8_;
  std::array<cchar_t, 256> plain_{};  // every byte, no attribute
  std::vector<cchar_t> wide_row_;
  std::vector<chtype> narrow_row_;
};

Glyphs::Glyphs(bool utf8) : utf8_(utf8) {
  if (!utf8_) return;
  for (int byte = 0; byte < 256; ++byte) {
    plain_[byte] = make(static_cast<std::uint8_t>(byte), A_NORMAL, 0);
  }
}

cchar_t Glyphs::make(std::uint8_t cell, attr_t attr, short pair) {
  const wchar_t text[2] = {static_cast<wchar_t>(cp437_glyph(cell)), L'\0'};
  cchar_t made{};
  setcchar(&made, text, attr, pair, nullptr);
  return made;
}

void Glyphs::draw(int y, int x, std::span<const std::uint8_t> cells, attr_t attr, short pair) {
  const int count = static_cast<int>(cells.size());
  if (count == 0) return;
  if (utf8_) {
    wide_row_.resize(cells.size());
    const bool plain = attr == A_NORMAL && pair == 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      wide_row_[i] = plain ? plain_[cells[i]] : make(cells[i], attr, pair);
    }
    mvadd_wchnstr(y, x, wide_row_.data(), count);
  } else {
    narrow_row_.resize(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      narrow_row_[i] = static_cast<unsigned char>(cp437_ascii(cells[i])) | attr | COLOR_PAIR(pair);
    }
    mvaddchnstr(y, x, narrow_row_.data(), count);
  }
}

// The terminal's own title. Set through the terminfo status-line strings, or
// the xterm sequence where TERM names a terminal known to take it; such
// terminals also keep a stack of titles, so the one found is given back.
class TerminalTitle {
 public:
  // With the session begun: pushes the terminal's title where it can.
  void begin(bool utf8);
  // Only printable glyph text goes into the sequence, never a raw byte.
  void set(std::string_view caption, int width) const;
  // With the session ended: gives the pushed title back.
  void end();

 private:
  std::string prefix_;
  std::string suffix_;
  bool restorable_ = false;
  bool utf8_ = false;
};

void TerminalTitle::begin(bool utf8) {
  utf8_ = utf8;
  const char* env = std::getenv("TERM");
  const std::string_view term = env != nullptr ? env : "";
  const char* to_status = tigetstr("tsl");
  const char* from_status = tigetstr("fsl");
  prefix_.clear();
  suffix_.clear();
  // A status line that takes a column parameter is not a title.
  if (usable_string(to_status) && usable_string(from_status) && !std::strchr(to_status, '%')) {
    prefix_ = to_status;
    suffix_ = from_status;
  } else if (takes_xterm_title(term)) {
    prefix_ = "\x1b]2;";
    suffix_ = "\a";
  }
  restorable_ = takes_xterm_title(term);
  if (restorable_) write_to_terminal("\x1b[22;0t");
}

void TerminalTitle::set(std::string_view caption, int width) const {
  if (prefix_.empty()) return;
  write_to_terminal(prefix_ + title_text(caption, static_cast<std::size_t>(std::max(width, 1)), utf8_) +
                    suffix_);
}

void TerminalTitle::end() {
  if (restorable_) write_to_terminal("\x1b[23;0t");
  restorable_ = false;
}

std::optional<Event> key_from_curses(wint_t ch, bool is_key);

// Draws a composed frame: runs of cells of one style at a time.
void draw_frame(Glyphs& glyphs, const Frame& frame) {
  for (int y = 0; y < frame.height(); ++y) {
    const auto cells = frame.row(y);
    const auto styles = frame.styles(y);
    std::size_t start = 0;
    while (start < cells.size()) {
      std::size_t end = start + 1;
      while (end < cells.size() && styles[end] == styles[start]) ++end;
      const CellStyle style = styles[start];
      glyphs.draw(y, static_cast<int>(start), cells.subspan(start, end - start),
                  style == CellStyle::plain     ? A_NORMAL
                  : style == CellStyle::caption ? A_REVERSE
                                                : A_REVERSE | A_BOLD);
      start = end;
    }
  }
}

class CursesBackend final : public Backend {
 public:
  explicit CursesBackend(runtime::SignalState& signals) : signals_(signals), terminal_(signals) {}
  ~CursesBackend() override { close(); }

  bool open(Screen& screen, std::string_view caption) override;
  void close() override;
  void set_caption(std::string_view caption) override;
  void screen_changed() override;
  void poll(std::vector<Event>& out, bool wait) override;
  void beep() override;
  void flush() override;
  void set_status(const WindowStatus& status) override;
  void suspend() override;
  void repaint() override;

 private:
  void take_terminal_again();
  bool dirty() const { return !drawn_ || screen_->serial() != drawn_serial_; }
  void paint_if_dirty();
  void paint_if_due();
  void relayout();
  void paint();

  void read_input(std::vector<Event>& out, bool force);
  void translate(wint_t ch, bool is_key, std::vector<Event>& out);
  void translate_mouse(std::vector<Event>& out) const;
  void translate_escape(std::vector<Event>& out);
  void set_title() const;

  runtime::SignalState& signals_;
  Terminal terminal_;
  EscapeDecoder escapes_;
  WindowStatus status_;
  long long bell_at_ns_ = 0;
  TerminalTitle title_;
  std::optional<Glyphs> glyphs_;
  Screen* screen_ = nullptr;
  std::string caption_;
  FrameLayout layout_;
  Frame frame_;
  std::uint64_t drawn_serial_ = 0;
  bool drawn_ = false;
  long long painted_at_ns_ = 0;
};

bool CursesBackend::open(Screen& screen, std::string_view caption) {
  close();
  if (!terminal_.begin()) return false;
  screen_ = &screen;
  caption_ = caption;
  glyphs_.emplace(terminal_.utf8());
  drawn_ = false;
  relayout();
  title_.begin(terminal_.utf8());
  set_title();
  return true;
}

// The terminal's own title follows the caption, shortened in its middle
// where it is wider than the terminal.
void CursesBackend::set_title() const { title_.set(caption_, layout_.width); }

void CursesBackend::close() {
  if (!terminal_.active()) return;
  const bool hung_up = terminal_.hung_up();
  terminal_.end();
  if (!hung_up) title_.end();
  glyphs_.reset();
  screen_ = nullptr;
}

void CursesBackend::set_caption(std::string_view caption) {
  caption_ = caption;
  if (!terminal_.active()) return;
  paint();
  set_title();
}

void CursesBackend::set_status(const WindowStatus& status) {
  status_ = status;
  if (terminal_.active()) paint();
}

void CursesBackend::repaint() {
  if (!terminal_.active()) return;
  clearok(curscr, TRUE);
  paint();
}

// Ctrl+Z, or SIGTSTP from outside: the terminal as it was found (screen,
// modes, title) while the process is stopped; after fg the window again,
// laid out for the terminal's size then.
void CursesBackend::suspend() {
  if (!terminal_.active() || !job_control_available()) return;
  terminal_.leave();
  title_.end();
  stop_for_job_control();
  take_terminal_again();
}

void CursesBackend::take_terminal_again() {
  signals_.take(Signal::resume);
  terminal_.enter();
  title_.begin(terminal_.utf8());
  relayout();
  set_title();
}

void CursesBackend::screen_changed() {
  if (terminal_.active()) paint_if_due();
}

void CursesBackend::flush() {
  if (terminal_.active()) paint_if_dirty();
}

// A stream of bells (a byte 7 in every record) rings once per repaint
// interval.
void CursesBackend::beep() {
  if (!terminal_.active()) return;
  const long long now = monotonic_ns();
  if (bell_at_ns_ != 0 && now - bell_at_ns_ < kRepaintIntervalNs) return;
  bell_at_ns_ = now;
  ::beep();
}

void CursesBackend::poll(std::vector<Event>& out, bool wait) {
  if (!terminal_.active()) return;
  const std::size_t before = out.size();
  for (bool waited = false;; waited = true) {
    if (signals_.take(Signal::suspend)) {
      suspend();
      out.push_back({EventKind::resize});
    }
    if (signals_.raised(Signal::resume)) {
      // Continued after a stop that was not this program's own (SIGSTOP):
      // the shell may have changed the terminal's modes meanwhile.
      terminal_.leave();
      take_terminal_again();
      out.push_back({EventKind::resize});
    }
    if (terminal_.take_resize()) {
      relayout();
      out.push_back({EventKind::resize});
    }
    read_input(out, wait || waited);
    if (!wait || out.size() > before || SignalMarks::none(signals_).raised_since()) break;
    paint_if_dirty();
    terminal_.wait_input(SignalMarks::none(signals_));
  }
  paint_if_due();
}

void CursesBackend::paint_if_dirty() {
  if (dirty()) paint();
}

void CursesBackend::paint_if_due() {
  if (dirty() && monotonic_ns() - painted_at_ns_ >= kRepaintIntervalNs) paint();
}

// The whole window again, for a new terminal size: the view size follows the
// visible area.
void CursesBackend::relayout() {
  layout_ = {getmaxx(stdscr), getmaxy(stdscr)};
  screen_->set_view_size(layout_.view_width(), layout_.view_height());
  clearok(curscr, TRUE);
  werase(stdscr);
  paint();
}

void CursesBackend::paint() {
  frame_.compose(layout_, *screen_, caption_, status_, FrameGlyphs::for_locale(glyphs_->utf8()));
  // The update allocates inside curses, which does not survive a failure.
  guard_library_call([this] {
    draw_frame(*glyphs_, frame_);
    wnoutrefresh(stdscr);
    doupdate();
  });
  drawn_serial_ = screen_->serial();
  drawn_ = true;
  painted_at_ns_ = monotonic_ns();
}

void CursesBackend::read_input(std::vector<Event>& out, bool force) {
  wint_t ch = 0;
  bool is_key = false;
  if (terminal_.pending_input(monotonic_ns(), force)) {
    while (terminal_.next_input(ch, is_key)) translate(ch, is_key, out);
  }
  if (terminal_.hung_up()) out.push_back({EventKind::hangup});
}

// A key from curses as the window's key: a character as its code page 437
// byte (a lone Esc is the Esc key), a keypad key by its name. Nothing for
// keys that type no character and have no meaning of their own (function
// keys and the like).
std::optional<Event> key_from_curses(wint_t ch, bool is_key) {
  if (!is_key) {
    if (ch == kEsc) return key_event(Key::escape);
    const int byte = byte_of_character(static_cast<char32_t>(ch));
    if (byte < 0) return std::nullopt;
    return character_event(static_cast<std::uint8_t>(byte));
  }
  switch (ch) {
    case KEY_UP:
      return key_event(Key::up);
    case KEY_DOWN:
      return key_event(Key::down);
    case KEY_LEFT:
      return key_event(Key::left);
    case KEY_RIGHT:
      return key_event(Key::right);
    case KEY_SLEFT:
      return key_event(Key::shift_left);
    case KEY_SRIGHT:
      return key_event(Key::shift_right);
    case KEY_PPAGE:
    case KEY_A3:
      return key_event(Key::page_up);
    case KEY_NPAGE:
    case KEY_C3:
      return key_event(Key::page_down);
    case KEY_HOME:
    case KEY_A1:
      return key_event(Key::home);
    case KEY_END:
    case KEY_C1:
      return key_event(Key::end);
    case KEY_ENTER:
      return key_event(Key::enter);
    case KEY_BACKSPACE:
      return key_event(Key::backspace);
    case KEY_BREAK:
      return key_event(Key::brk);
    default:
      return std::nullopt;
  }
}

void CursesBackend::translate(wint_t ch, bool is_key, std::vector<Event>& out) {
  if (!is_key && ch == kEsc) {
    translate_escape(out);
  } else if (is_key && ch == KEY_MOUSE) {
    translate_mouse(out);
  } else if (is_key && ch == KEY_RESIZE) {
    relayout();
    out.push_back({EventKind::resize});
  } else if (const auto key = key_from_curses(ch, is_key)) {
    out.push_back(*key);
  }
}

// An Esc from curses: a lone Esc where nothing followed it (curses has
// waited kEscDelayMs for more already), or the start of a sequence curses
// did not decode, read to its end and decoded here or ignored whole.
void CursesBackend::translate_escape(std::vector<Event>& out) {
  wint_t ch = 0;
  bool is_key = false;
  if (!terminal_.next_input_within(0, ch, is_key)) {
    out.push_back(key_event(Key::escape));
    return;
  }
  escapes_.start();
  for (;;) {
    if (is_key) {
      // A key curses decoded: the sequence before it was cut short.
      translate(ch, true, out);
      return;
    }
    const Decoded decoded = escapes_.feed(static_cast<char32_t>(ch));
    if (decoded.kind == Decoded::Kind::key) out.push_back(decoded.key);
    if (decoded.kind == Decoded::Kind::mouse) mouse_events(layout_, *screen_, decoded.mouse, out);
    if (decoded.kind != Decoded::Kind::incomplete) return;
    if (!terminal_.next_input_within(kEscDelayMs, ch, is_key)) return;  // cut short: ignored
  }
}

// A mouse report curses decoded (the older form, where the terminal
// description names it).
void CursesBackend::translate_mouse(std::vector<Event>& out) const {
  MEVENT mouse{};
  if (getmouse(&mouse) != OK) return;
  MouseReport report{0, mouse.x, mouse.y, true};
  if ((mouse.bstate & BUTTON4_PRESSED) != 0) {
    report.button = 64;
  } else if ((mouse.bstate & BUTTON5_PRESSED) != 0) {
    report.button = 65;
  } else if ((mouse.bstate & BUTTON1_PRESSED) == 0) {
    return;
  }
  // Shift turns the wheel sideways where curses reports the modifier with the
  // wheel (its decoding of the older form in ncurses 6.4 does not; the
  // horizontal bar and Shift+Left/Right remain).
  if ((mouse.bstate & BUTTON_SHIFT) != 0) report.button += 4;
  mouse_events(layout_, *screen_, report, out);
}

// The run-time error report in a box of its own curses session: a stop sign,
// the report line, the detail below it, and an OK button.
class ErrorBox {
 public:
  ErrorBox(runtime::SignalState& signals, std::string_view report, std::string_view detail)
      : signals_(signals), report_(report), detail_(detail) {}

  // Shows the box until it is dismissed. False when no terminal can show it.
  bool run();

 private:
  static constexpr short kSignPair = 1;
  static constexpr short kStopPair = 2;

  void set_colours();
  void draw();
  // After a size change the terminal's contents are no longer known.
  void redraw() {
    clearok(curscr, TRUE);
    draw();
  }
  bool dismissed_by(wint_t ch, bool is_key);

  runtime::SignalState& signals_;
  std::string_view report_;
  std::string_view detail_;
  bool utf8_ = false;
  bool colours_ = false;
  ErrorBoxLayout layout_;
  BoxCells cells_;
};

bool ErrorBox::run() {
  Terminal terminal(signals_);
  if (!terminal.begin()) return false;
  utf8_ = terminal.utf8();
  set_colours();
  draw();
  const SignalMarks marks = SignalMarks::now(signals_);
  for (bool done = false; !done;) {
    if (signals_.take(Signal::suspend)) {
      if (job_control_available()) {
        terminal.leave();
        stop_for_job_control();
        signals_.raise(Signal::resume);
      }
    }
    if (signals_.take(Signal::resume)) {
      terminal.leave();
      terminal.enter();
      redraw();
    }
    if (terminal.take_resize()) redraw();
    wint_t ch = 0;
    bool is_key = false;
    while (!done && terminal.next_input(ch, is_key)) done = dismissed_by(ch, is_key);
    // A terminal that went away, or a signal to end, leaves no one to dismiss it.
    if (terminal.hung_up() || marks.stop_raised_since()) done = true;
    if (!done) terminal.wait_input(marks);
  }
  terminal.end();
  return true;
}

void ErrorBox::set_colours() {
  colours_ = has_colors() && start_color() == OK;
  if (!colours_) return;
  const short background = use_default_colors() == OK ? -1 : COLOR_BLACK;
  init_pair(kSignPair, COLOR_RED, background);
  init_pair(kStopPair, COLOR_WHITE, COLOR_RED);
}

bool ErrorBox::dismissed_by(wint_t ch, bool is_key) {
  if (is_key && ch == KEY_RESIZE) {
    redraw();
    return false;
  }
  if (is_key && ch == KEY_MOUSE) {
    MEVENT mouse{};
    return getmouse(&mouse) == OK && (mouse.bstate & BUTTON1_PRESSED) != 0 && layout_.on_ok(mouse.y, mouse.x);
  }
  const auto key = key_from_curses(ch, is_key);
  if (!key) return false;
  const KeyAction action = key_action(KeyState::error_box, *key);
  if (action == KeyAction::repaint) redraw();
  return action == KeyAction::dismiss;
}

void ErrorBox::draw() {
  const bool utf8 = utf8_;
  const int width = getmaxx(stdscr);
  const int height = getmaxy(stdscr);
  layout_ = layout_error_box(width, height, display_text(report_, utf8), display_text(detail_, utf8));
  cells_.compose(layout_, width, height, utf8);
  werase(stdscr);
  std::wstring run;
  for (int y = 0; y < cells_.height(); ++y) {
    const auto cells = cells_.row(y);
    const auto styles = cells_.styles(y);
    std::size_t start = 0;
    while (start < cells.size()) {
      std::size_t end = start + 1;
      while (end < cells.size() && styles[end] == styles[start]) ++end;
      run.assign(cells.begin() + static_cast<std::ptrdiff_t>(start),
                 cells.begin() + static_cast<std::ptrdiff_t>(end));
      attr_t attr = A_NORMAL;
      short pair = 0;
      switch (styles[start]) {
        case BoxStyle::plain:
          break;
        case BoxStyle::sign:
          attr = colours_ ? A_NORMAL : A_BOLD;
          pair = colours_ ? kSignPair : 0;
          break;
        case BoxStyle::stop:
          attr = colours_ ? A_BOLD : A_REVERSE;
          pair = colours_ ? kStopPair : 0;
          break;
        case BoxStyle::button:
          attr = A_REVERSE;
          break;
      }
      attr_set(attr, pair, nullptr);
      mvaddnwstr(y, static_cast<int>(start), run.c_str(), static_cast<int>(run.size()));
      start = end;
    }
  }
  attr_set(A_NORMAL, 0, nullptr);
  wnoutrefresh(stdscr);
  doupdate();
}

}  // namespace

bool terminal_available() {
  if (!isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return false;
  // A terminal without cursor addressing (dumb) cannot hold a window.
  bool usable = false;
  guard_library_call(
      [&usable, term] { usable = tgetent(nullptr, term) == 1 && usable_string(tigetstr("cup")); });
  return usable;
}

std::unique_ptr<Backend> make_curses_backend(runtime::SignalState& signals) {
  return std::make_unique<CursesBackend>(signals);
}

bool show_error_box(runtime::SignalState& signals, std::string_view report, std::string_view detail) {
  return ErrorBox(signals, report, detail).run();
}

}  // namespace terminal
