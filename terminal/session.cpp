#include "terminal/session.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "process/crash_guard.h"
#include "process/signals.h"
#include "runtime/run_error.h"
#include "runtime/signal_mask.h"
#include "runtime/signal_state.h"
#include "terminal/terminal_type.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/termcap.h>

namespace terminal {

using output::forget_library_output;
using output::in_output_section;
using output::open_library_output;
using output::OutputSection;
using output::terminal_output_given_up;
using output::write_to_terminal;
using process::catch_job_control_signals;
using process::guard_library_call;
using process::keep_terminal_settings;
using process::release_job_control_signals;
using process::restore_terminal_settings;

namespace {

using runtime::Signal;

// The terminal's input is polled at most this often while output streams.
constexpr long long kInputCheckIntervalNs = 1'000'000;
// Presses and releases (no click resolution, so no delay; a press and a
// release read together come as a click): button 1 for the close box, the
// scroll bars and the error box's button, and its moves for a dragged
// thumb; buttons 4 and 5 for the wheel, and Shift for a sideways wheel
// where curses reports it.
constexpr mmask_t kMouseMask = BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED | REPORT_MOUSE_POSITION |
                               BUTTON4_PRESSED | BUTTON5_PRESSED | BUTTON_SHIFT;

// True when the terminal's input has gone: hung up, in error, or at its end
// (readable with nothing to read). Called after curses found no input.
bool input_gone(int fd) {
  pollfd probe{fd, POLLIN, 0};
  if (::poll(&probe, 1, 0) <= 0) return false;
  if ((probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  int pending = 0;
  return (probe.revents & POLLIN) != 0 && (ioctl(fd, FIONREAD, &pending) != 0 || pending == 0);
}

bool got_input(int got, wint_t ch, RawInput& input) {
  if (got != KEY_CODE_YES && got != OK) return false;
  input = {static_cast<std::uint32_t>(ch), got == KEY_CODE_YES};
  return true;
}

}  // namespace

// Looking a capability up allocates inside curses (the first time).
const char* capability(const char* name) {
  const char* found = nullptr;
  guard_library_call([&found, name] { found = tigetstr(name); });
  const bool usable = found != nullptr && found != reinterpret_cast<const char*>(-1) && *found != '\0';
  return usable ? found : nullptr;
}

bool Session::begin() {
  if (session_ != nullptr || !isatty(STDOUT_FILENO) || terminal_output_given_up()) return false;
  std::fflush(stdout);
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  saved_locale_ = locale != nullptr ? locale : "C";
  std::setlocale(LC_CTYPE, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  hung_up_ = false;
  left_ = false;
  mouse_ = false;
  // Before the session, so that a stop is this file's to carry out (curses
  // would set up its own handler, which restores less).
  catch_job_control_signals();

  // Settings that cannot be read could not be put back, and curses would
  // set its modes from nothing.
  termios found{};
  const bool readable = tcgetattr(STDOUT_FILENO, &found) == 0;
  if (readable) keep_terminal_settings(found);
  const int out = readable ? open_library_output() : -1;
  if (out >= 0) {
    output_ = fdopen(out, "w");
    if (output_ == nullptr) {
      forget_library_output();
      ::close(out);
    }
  }
  // newterm, unlike initscr, answers an unknown TERM with nullptr.
  if (output_ != nullptr && open_input()) {
    guard_library_call([this] { session_ = newterm(nullptr, output_, input_); });
  }
  if (session_ == nullptr || capability("cup") == nullptr) {
    abandon();
    return false;
  }
  set_term(session_);
  OutputSection section;
  // Until the screen has once been left and taken again, curses writes its
  // output out at every cursor move: a repaint went to the terminal in some
  // hundreds of writes of a dozen bytes, each of which the terminal (or
  // tmux) took apart on its own. Leaving and taking it now, before anything
  // is drawn, has the repaints go out in writes of a few kilobytes.
  guard_library_call([] {
    endwin();
    doupdate();
  });
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // Curses sets the modes without a word when the terminal refuses them: a
  // window in a terminal that echoes and waits for whole lines cannot be
  // used.
  termios set{};
  if (tcgetattr(STDOUT_FILENO, &set) != 0 || (set.c_lflag & (ICANON | ECHO | ISIG)) != 0) {
    abandon();
    return false;
  }
  nodelay(stdscr, TRUE);
  // Repaints go out whole: curses would otherwise look for typed-ahead input
  // during each one and cut it short, leaving old and new rows mixed.
  typeahead(-1);
  set_escdelay(kEscDelayMs);
  saved_cursor_ = curs_set(0);
  mouseinterval(0);
  set_modes();
  return true;
}

void Session::abandon() {
  if (session_ != nullptr) {
    in_output_section([] { endwin(); });
    delscreen(session_);
    session_ = nullptr;
    restore_terminal_settings();
  }
  release();
}

// What a session holds besides the curses screen: the library's own
// descriptor, the input, the job-control signals and the locale.
void Session::release() {
  if (output_ != nullptr) {
    forget_library_output();
    std::fclose(output_);
    output_ = nullptr;
  }
  close_input();
  release_job_control_signals();
  std::setlocale(LC_CTYPE, saved_locale_.c_str());
}

// The keypad and mouse modes, sent to the terminal even where curses
// believes them set already (after a stop the terminal may have lost them).
// Setting them up allocates inside curses.
void Session::set_modes() {
  bool mouse = false;
  guard_library_call([&mouse] {
    keypad(stdscr, FALSE);
    keypad(stdscr, TRUE);
    mousemask(0, nullptr);
    mouse = mousemask(kMouseMask, nullptr) != 0;
    if (mouse) doupdate();
  });
  mouse_ = mouse;
  // SGR mouse reports (1006) carry any coordinate, where the older form
  // ends at column 223; moves with a button held (1002) drag a thumb.
  // Terminals that do not know a mode ignore it.
  if (mouse) {
    std::fflush(stdout);
    write_to_terminal("\x1b[?1002h\x1b[?1006h");
  }
}

void Session::restore() {
  in_output_section([this] {
    if (saved_cursor_ != ERR) curs_set(saved_cursor_);
    endwin();
  });
  write_to_terminal("\x1b[?1006l\x1b[?1002l");
}

// Curses ends into /dev/null (its own settings calls fail there); what it
// would have sent is sent here, as far as the terminal takes it: the
// attributes, the cursor, the keypad and mouse modes, the alternate screen.
void Session::restore_without_waiting() {
  if (isendwin() == FALSE) in_output_section([] { endwin(); });
  std::string bytes;
  auto add = [&bytes](const char* name) {
    if (const char* found = capability(name)) bytes += found;
  };
  add("sgr0");
  if (saved_cursor_ == 1) add("cnorm");
  if (saved_cursor_ == 2) add("cvvis");
  add("rmkx");
  if (mouse_) bytes += "\x1b[?1000l\x1b[?1006l\x1b[?1002l";
  add("rmcup");
  write_to_terminal(bytes);
  restore_terminal_settings();
}

void Session::end() {
  if (session_ == nullptr) return;
  if (!hung_up() && !left_) {
    // Without an alternate screen to leave, the window is wiped instead of
    // left behind on the terminal's screen.
    if (capability("rmcup") == nullptr) {
      in_output_section([] {
        werase(stdscr);
        wnoutrefresh(stdscr);
        doupdate();
      });
    }
    restore();
  }
  if (terminal_output_given_up() && !left_) {
    restore_without_waiting();
  } else if (hung_up_ && !left_) {
    endwin();  // the terminal has gone: nothing to write to it
  }
  delscreen(session_);
  session_ = nullptr;
  left_ = false;
  release();
}

void Session::leave() {
  if (session_ == nullptr || left_ || gone()) return;
  if (terminal_output_given_up()) {
    restore_without_waiting();
  } else {
    restore();
  }
  left_ = true;
}

void Session::enter() {
  if (session_ == nullptr || hung_up()) return;
  left_ = false;
  // The next update takes the terminal again: program modes, the alternate
  // screen; the keypad, the mouse and the cursor are set here.
  OutputSection section;
  reset_prog_mode();
  clearok(curscr, TRUE);
  guard_library_call([] { doupdate(); });
  curs_set(0);
  set_modes();
  read_size();
}

int Session::width() const { return getmaxx(stdscr); }
int Session::height() const { return getmaxy(stdscr); }

bool Session::open_input() {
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

void Session::close_input() {
  if (own_input_ && input_ != nullptr) std::fclose(input_);
  input_ = nullptr;
  own_input_ = false;
}

bool Session::take_resize() {
  if (!signals_.take(Signal::resize)) return false;
  read_size();
  return true;
}

void Session::read_size() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    guard_library_call([&size] { resize_term(size.ws_row, size.ws_col); });
  }
}

bool Session::pending_input(long long now_ns, bool force) {
  if (hung_up_) return false;
  if (!force && now_ns - input_checked_ns_ < kInputCheckIntervalNs) return false;
  input_checked_ns_ = now_ns;
  pollfd probe{fileno(input_), POLLIN, 0};
  return ::poll(&probe, 1, 0) > 0;
}

// Reading input may update the screen too: in an output section.
bool Session::next_input_within(int ms, RawInput& input) {
  if (hung_up_) return false;
  wtimeout(stdscr, ms);
  wint_t ch = 0;
  int got = ERR;
  in_output_section([&] { got = wget_wch(stdscr, &ch); });
  nodelay(stdscr, TRUE);
  return got_input(got, ch, input);
}

bool Session::next_input(RawInput& input) {
  if (hung_up_) return false;
  wint_t ch = 0;
  int got = ERR;
  in_output_section([&] { got = wget_wch(stdscr, &ch); });
  if (got_input(got, ch, input)) return true;
  if (input_gone(fileno(input_))) hung_up_ = true;
  return false;
}

// Curses reads every report that has arrived with the first and gives one
// KEY_MOUSE for them; getmouse hands them out newest first.
void Session::read_mice(std::vector<LibraryMouse>& mice) {
  const std::size_t first = mice.size();
  MEVENT event{};
  while (getmouse(&event) == OK) mice.push_back({static_cast<unsigned long>(event.bstate), event.x, event.y});
  std::reverse(mice.begin() + static_cast<std::ptrdiff_t>(first), mice.end());
}

void Session::wait_input() const {
  if (hung_up_) return;
  const runtime::SignalMaskChange held(runtime::SignalMaskChange::Change::hold, runtime::caught_signals());
  if (!signals_.any_raised()) {
    pollfd wait{fileno(input_), POLLIN, 0};
    ppoll(&wait, 1, nullptr, &held.before());
  }
}

TerminalType terminal_type() {
  const char* term = std::getenv("TERM");
  if (term == nullptr) return TerminalType::unset;
  if (*term == '\0') return TerminalType::empty;
  int found = 0;
  guard_library_call([&found, term] { found = tgetent(nullptr, term); });
  if (found != 1) return TerminalType::unknown;
  // A terminal without cursor addressing (dumb) cannot hold a window.
  return capability("cup") != nullptr ? TerminalType::usable : TerminalType::no_cursor;
}

bool terminal_available() { return isatty(STDOUT_FILENO) && terminal_type() == TerminalType::usable; }

namespace {
// The line said when the window was wanted, for the end of the run.
std::string g_said_why_plain;
}  // namespace

void say_why_plain_text() {
  if (!isatty(STDOUT_FILENO)) return;
  const TerminalType type = terminal_type();
  if (type == TerminalType::usable) return;
  g_said_why_plain = runtime::program_name() + ": " + plain_text_words(std::getenv("TERM"), type);
  runtime::print_error_line(g_said_why_plain);
}

void say_again_why_plain_text(bool plain_lines_written) {
  if (g_said_why_plain.empty() || !isatty(STDERR_FILENO) || !plain_lines_written) return;
  runtime::print_error_line(g_said_why_plain);
}

}  // namespace terminal
