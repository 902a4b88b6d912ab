// The terminal backend: the text window, or the run-time error box, drawn
// full screen with ncursesw on the terminal of standard output. What it
// draws is composed without curses (window/frame.h,
// window/error_box_layout.h); what a key or a mouse report does is the key
// table's and the frame's. This file ties the parts of the terminal
// together: the session (session.h), the input (input.h), the drawer
// (drawing.h) and the title (title.h), and keeps the repaints and the bell
// to their pace.
//
// The terminal library is loaded, and its header included, by one file
// (curses_library.h); its functions are called through that file's table.

#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/signals.h"
#include "process/terminal_backend.h"
#include "runtime/clock.h"
#include "runtime/run_error.h"
#include "runtime/signal_state.h"
#include "terminal/curses_library.h"
#include "terminal/drawing.h"
#include "terminal/input.h"
#include "terminal/session.h"
#include "terminal/terminal_type.h"
#include "terminal/title.h"
#include "window/error_box_layout.h"
#include "window/frame.h"
#include "window/screen.h"

namespace terminal {
namespace {

using output::in_output_section;
using output::OutputSection;
using process::job_control_available;
using process::stop_for_job_control;
using runtime::monotonic_ns;
using runtime::Signal;
using window::Event;
using window::EventKind;

// Repaints during a stream of output are at least this far apart; waits and
// flushes repaint at once. A stream of bells rings once per interval too.
constexpr long long kRepaintIntervalNs = 25'000'000;

class CursesBackend final : public window::Backend, private InputTarget {
 public:
  explicit CursesBackend(runtime::SignalState& signals) : signals_(signals), session_(signals) {}
  ~CursesBackend() override { close(); }

  bool open(window::Screen& screen, std::string_view caption) override;
  bool open_error_box(std::string_view report, std::string_view detail, std::string_view note) override;
  void close() override;
  void set_caption(std::string_view caption) override;
  void screen_changed() override;
  void poll(std::vector<Event>& out, bool wait) override;
  void poll_now(std::vector<Event>& out) override;
  void beep() override;
  bool draws_stand_ins() const override { return session_.active() && !session_.utf8(); }
  void flush() override;
  void set_status(const window::WindowStatus& status) override;
  void suspend() override;
  void repaint() override;

 private:
  bool begin();
  void take_terminal_again();
  bool dirty() const { return !drawn_ || (screen_ != nullptr && screen_->serial() != drawn_serial_); }
  void paint_if_dirty();
  void paint_if_due(long long now);
  void relayout();
  void resize();
  void paint();
  void take_events(std::vector<Event>& out, bool wait, bool force);
  void read_input(std::vector<Event>& out, bool force, long long now);
  void set_title() const;

  // Where the input's mouse reports and size changes land.
  void mouse(const window::MouseReport& report, std::vector<Event>& out) override;
  void resized() override { resize(); }

  runtime::SignalState& signals_;
  Session session_;
  Input input_;
  TerminalTitle title_;
  std::optional<Drawer> drawer_;
  // The window's screen, or nullptr while the error box is shown.
  window::Screen* screen_ = nullptr;
  std::string caption_;
  window::WindowStatus status_;
  window::FrameLayout layout_;
  window::Frame frame_;
  window::MouseTracker mouse_;
  // The error box: its text, and where its parts lie on the terminal now.
  std::string report_;
  std::string detail_;
  std::string note_;
  window::ErrorBoxLayout box_layout_;
  window::ReleaseButton ok_button_;
  window::BoxCells box_;
  std::uint64_t drawn_serial_ = 0;
  bool drawn_ = false;
  long long painted_at_ns_ = 0;
  long long bell_at_ns_ = 0;
};

bool CursesBackend::begin() {
  close();
  if (!session_.begin()) return false;
  drawer_.emplace(session_.utf8());
  drawn_ = false;
  return true;
}

bool CursesBackend::open(window::Screen& screen, std::string_view caption) {
  if (!begin()) return false;
  screen_ = &screen;
  caption_ = caption;
  relayout();
  title_.begin(session_.utf8());
  set_title();
  return true;
}

// The box takes the whole terminal, in a session of its own; the window's
// screen is not shown meanwhile.
bool CursesBackend::open_error_box(std::string_view report, std::string_view detail, std::string_view note) {
  if (!begin()) return false;
  report_ = report;
  detail_ = detail;
  note_ = note;
  relayout();
  return true;
}

// The terminal's own title follows the caption, shortened in its middle
// where it is wider than the terminal.
void CursesBackend::set_title() const { title_.set(caption_, layout_.width); }

// A drawing that the terminal did not take, even drawn again, is said once
// the terminal is given back: the window may not have shown it.
void CursesBackend::close() {
  if (!session_.active()) return;
  const bool gone = session_.gone();
  const bool titled = screen_ != nullptr;
  const int failure = drawer_ ? drawer_->failure() : 0;
  session_.end();
  if (titled && !gone) title_.end();
  drawer_.reset();
  screen_ = nullptr;
  if (failure != 0 && !gone) {
    runtime::print_error_line(
        runtime::program_name() + ": the terminal did not take the window's last drawing (" +
        std::strerror(failure) + "), even drawn again: the window may not have shown it");
  }
}

void CursesBackend::set_caption(std::string_view caption) {
  caption_ = caption;
  if (!session_.active()) return;
  paint();
  set_title();
}

void CursesBackend::set_status(const window::WindowStatus& status) {
  status_ = status;
  if (session_.active()) paint();
}

void CursesBackend::repaint() {
  if (!session_.active()) return;
  drawer_->redraw_all();
  paint();
}

// Ctrl+Z, or SIGTSTP from outside: the terminal as it was found (screen,
// modes, title) while the process is stopped; after fg the window again,
// laid out for the terminal's size then.
void CursesBackend::suspend() {
  if (!session_.active() || !job_control_available()) return;
  session_.leave();
  if (screen_ != nullptr) title_.end();
  stop_for_job_control();
  take_terminal_again();
}

void CursesBackend::take_terminal_again() {
  signals_.take(Signal::resume);
  session_.enter();
  if (screen_ != nullptr) title_.begin(session_.utf8());
  relayout();
  if (screen_ != nullptr) set_title();
}

// The window polls at every event point, after every hand-over and before
// every wait: that poll paints, when a repaint is due.
void CursesBackend::screen_changed() {}

void CursesBackend::flush() {
  if (session_.active()) paint_if_dirty();
}

void CursesBackend::beep() {
  if (!session_.active()) return;
  const long long now = monotonic_ns();
  if (bell_at_ns_ != 0 && now - bell_at_ns_ < kRepaintIntervalNs) return;
  bell_at_ns_ = now;
  in_output_section([] { curses::bell(); });
}

void CursesBackend::poll(std::vector<Event>& out, bool wait) { take_events(out, wait, false); }

void CursesBackend::poll_now(std::vector<Event>& out) { take_events(out, false, true); }

// The events of a poll; `force` reads the terminal's input even where it was
// looked at less than the interval before.
void CursesBackend::take_events(std::vector<Event>& out, bool wait, bool force) {
  if (!session_.active()) return;
  const std::size_t before = out.size();
  // One reading of the clock for the input check and the repaint's pace:
  // it is read at every event point, after every line of a stream of output.
  long long now = monotonic_ns();
  for (bool waited = false;; waited = true) {
    if (signals_.take(Signal::suspend)) {
      suspend();
      out.push_back({EventKind::resize});
    }
    if (signals_.raised(Signal::resume)) {
      // Continued after a stop that was not this program's own (SIGSTOP):
      // the shell may have changed the terminal's modes meanwhile.
      session_.leave();
      take_terminal_again();
      out.push_back({EventKind::resize});
    }
    if (session_.take_resize()) {
      resize();
      out.push_back({EventKind::resize});
    }
    read_input(out, force || wait || waited, now);
    if (!wait || out.size() > before || signals_.any_raised()) break;
    paint_if_dirty();
    session_.wait_input();
    now = monotonic_ns();
  }
  paint_if_due(now);
}

void CursesBackend::read_input(std::vector<Event>& out, bool force, long long now) {
  RawInput raw;
  if (session_.pending_input(now, force)) {
    while (session_.next_input(raw)) input_.translate(raw, session_, *this, out);
  }
  if (session_.hung_up()) out.push_back({EventKind::hangup});
}

// The mouse on the frame: the close box, the bars, the wheel. On the error
// box: its button dismisses it, as its close, at the release over it.
void CursesBackend::mouse(const window::MouseReport& report, std::vector<Event>& out) {
  if (screen_ != nullptr) {
    mouse_.report(layout_, *screen_, report, out);
  } else if ((report.button & ~(4 | 8 | 16)) == 0 || !report.press) {
    if (ok_button_.report(report, box_layout_.on_ok(report.y, report.x))) out.push_back({EventKind::close});
  }
}

void CursesBackend::paint_if_dirty() {
  if (dirty()) paint();
}

void CursesBackend::paint_if_due(long long now) {
  if (dirty() && now - painted_at_ns_ >= kRepaintIntervalNs) paint();
}

// The whole terminal again, for a new size: the view size follows the
// visible area, the error box is laid out anew.
void CursesBackend::relayout() {
  layout_ = {session_.width(), session_.height()};
  if (screen_ != nullptr) screen_->set_view_size(layout_.view_width(), layout_.view_height());
  drawer_->redraw_all();
  paint();
}

// A resized terminal: laid out again, and its own title shortened anew for
// the new width (or given back its whole length).
void CursesBackend::resize() {
  relayout();
  if (screen_ != nullptr) set_title();
}

void CursesBackend::paint() {
  OutputSection section;  // the colours of the box are set up here too
  const bool utf8 = drawer_->utf8();
  if (screen_ != nullptr) {
    frame_.compose(layout_, *screen_, caption_, status_, window::FrameGlyphs::for_locale(utf8));
    drawer_->draw(frame_);
    drawn_serial_ = screen_->serial();
  } else {
    box_layout_ =
        window::layout_error_box(layout_.width, layout_.height, window::display_text(report_, utf8),
                                 window::display_text(detail_, utf8), window::display_text(note_, utf8));
    box_.compose(box_layout_, layout_.width, layout_.height, utf8);
    drawer_->draw(box_);
  }
  drawn_ = true;
  painted_at_ns_ = monotonic_ns();
}

}  // namespace

}  // namespace terminal

// A file or a pipe gets plain text without a word, and without a look at
// TERM; a terminal a window where TERM can hold one (a description with
// cursor addressing), else plain text after the line that says why.
std::unique_ptr<window::Backend> process::make_terminal_backend(runtime::SignalState& signals) {
  if (!isatty(STDOUT_FILENO)) return nullptr;
  const terminal::TerminalType type = terminal::terminal_type();
  if (type == terminal::TerminalType::usable) return std::make_unique<terminal::CursesBackend>(signals);
  terminal::say_why_plain_text(type);
  return nullptr;
}

void process::say_again_why_plain_text(bool plain_lines_written) {
  terminal::say_again_why_plain_text(plain_lines_written);
}
