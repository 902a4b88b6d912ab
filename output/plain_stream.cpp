// The plain stream: the window's rows as UTF-8 text lines on standard output,
// for when standard output is not a terminal (a file, a pipe, a log).

#include "output/plain_stream.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <string>

#include "runtime/clock.h"
#include "runtime/io_status.h"
#include "runtime/run_error.h"
#include "runtime/signal_mask.h"
#include "runtime/signal_state.h"
#include "window/plain_line.h"
#include "window/screen.h"

namespace output {

namespace {

using runtime::coarse_monotonic_ns;
using runtime::coarse_resolution_ns;
using runtime::monotonic_ns;
using window::Backend;
using window::Event;
using window::EventKind;
using window::Screen;

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kOut = STDOUT_FILENO;
// A reader that waits for lines gets them at the first event point after the
// oldest one has waited this long: lines as they come, not a write each.
constexpr long long kGatherNs = 5'000'000;

// A regular file or /dev/null: nobody reads along, so output gathers in the
// buffer until it is full. Anything else (pipe, terminal, socket) has a
// reader waiting for each line.
bool reader_waits_for_lines() {
  struct stat out = {};
  if (fstat(kOut, &out) != 0) return true;
  if (S_ISREG(out.st_mode)) return false;
  struct stat null = {};
  if (S_ISCHR(out.st_mode) && stat("/dev/null", &null) == 0 && out.st_rdev == null.st_rdev) return false;
  return true;
}

class PlainBackend final : public Backend, private Screen::RowSink {
 public:
  explicit PlainBackend(const runtime::SignalState& signals) : signals_(signals) {}

  bool open(Screen& screen, std::string_view /*caption*/) override {
    screen_ = &screen;
    screen.set_row_sink(this);
    line_by_line_ = reader_waits_for_lines();
    buffer_.reserve(kBufferSize);
    closed_ = false;
    return true;
  }

  // The end of the stream: the cursor's row if it holds anything, then
  // everything still buffered. Later calls do nothing.
  void close() override {
    if (closed_ || screen_ == nullptr) return;
    closed_ = true;
    auto cursor_row = screen_->row(screen_->cursor_row());
    if (trimmed_size(cursor_row) > 0) row_left(cursor_row);
    screen_->set_row_sink(nullptr);
    write_out();
  }

  void set_caption(std::string_view) override {}
  void screen_changed() override {}
  void beep() override {}  // a bell is never written to the stream

  // Every event point: a waiting reader gets the lines gathered so far once
  // the oldest has waited a few milliseconds, and all of them before a wait.
  // There is no keyboard and nothing to wait for.
  void poll(std::vector<Event>& out, bool wait) override {
    if (line_by_line_ && !buffer_.empty() && (wait || gathered_long_enough())) write_out();
    if (broken_) out.push_back({EventKind::broken});
  }

  void flush() override { write_out(); }

  window::Delivery delivery() const override { return delivery_; }

  // The oldest line gathered has waited kGatherNs. Most event points come
  // well within that (a full buffer goes out anyway): the cheap coarse
  // clock, which lags by less than its resolution, rules those out before
  // the exact one is read.
  bool gathered_long_enough() const {
    if (coarse_monotonic_ns() - gathered_since_ < kGatherNs - coarse_resolution_ns()) return false;
    return monotonic_ns() - gathered_since_ >= kGatherNs;
  }

  // A reader that waits for lines is given them at event points; a stream
  // that broke reports it there.
  bool poll_needed() const override { return line_by_line_ || broken_; }

 private:
  static std::size_t trimmed_size(std::span<const std::uint8_t> cells) {
    std::size_t size = cells.size();
    while (size > 0 && cells[size - 1] == ' ') --size;
    return size;
  }

  void row_left(std::span<const std::uint8_t> cells) override {
    add_line(cells.first(trimmed_size(cells)), window::put_plain_line);
  }

  // A row given directly: the text that fills the start of it.
  bool takes_rows() const override { return true; }
  bool take_row(std::span<const std::uint8_t> text) override {
    return add_line(text, window::put_plain_line_of_text);
  }

  // The text line of a row into the buffer (window/plain_line.h); false,
  // with the buffer as it was, where `put` takes none.
  bool add_line(std::span<const std::uint8_t> cells, char* (*put)(std::span<const std::uint8_t>, char*)) {
    if (broken_) return true;
    if (buffer_.size() + window::plain_line_room(cells.size()) > kBufferSize) write_out();
    if (broken_) return true;
    const bool first = buffer_.empty();
    const std::size_t start = buffer_.size();
    buffer_.resize(start + window::plain_line_room(cells.size()));
    char* out = put(cells, buffer_.data() + start);
    if (out == nullptr) {
      buffer_.resize(start);
      return false;
    }
    buffer_.resize(static_cast<std::size_t>(out - buffer_.data()));
    delivery_.written += buffer_.size() - start;
    if (first && line_by_line_) gathered_since_ = monotonic_ns();
    return true;
  }

  // A reader gone (EPIPE) breaks the stream: what is left is dropped and the
  // next event point reports it as the window's close. Any other failure (an
  // I/O error, a full disk) would lose the report without a word: it is a
  // run-time error that names standard output.
  //
  // A reader that waits for lines (a pipe, a socket, a terminal) may stop
  // reading. The program then waits in one place only, the wait for room,
  // and a stop signal ends that wait, also one that came before the wait
  // began: otherwise a signal acted on between two writes would leave the
  // next write blocked for good. What goes out after the wait is at most
  // PIPE_BUF bytes, which fit in the room it found. Once a stop signal has
  // come, nothing waits: what fits goes out, the rest is dropped.
  void write_out() {
    std::size_t done = 0;
    while (!broken_ && done < buffer_.size()) {
      std::size_t size = buffer_.size() - done;
      ssize_t n = -1;
      if (line_by_line_ && writes_without_waiting_) {
        n = write_without_waiting(buffer_.data() + done, size);
        if (n < 0 && cannot_write_without_waiting(errno)) {
          writes_without_waiting_ = false;
          continue;
        }
      } else {
        if (line_by_line_) {
          if (!wait_for_room()) {
            broken_ = true;
            break;
          }
          size = std::min<std::size_t>(size, PIPE_BUF);
        }
        n = ::write(kOut, buffer_.data() + done, size);
      }
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        delivery_.delivered += static_cast<std::uint64_t>(n);
        // A stop signal that interrupts a write part-way through returns the
        // part written, not EINTR: the rest would block the stop again.
        if (static_cast<std::size_t>(n) < size && stopping()) broken_ = true;
      } else if (n < 0 && errno == EINTR) {
        if (stopping()) broken_ = true;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A non-blocking standard output that is full is waited for.
        if (stopping() || !wait_for_room()) broken_ = true;
      } else if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
        broken_ = true;
        delivery_.reader_gone = true;
      } else {
        fail(n < 0 ? errno : EIO);
      }
    }
    buffer_.clear();
  }

  bool stopping() const { return signals_.stop_arrived(); }

  // A write to a reader that waits for lines that cannot block: what fits
  // goes out at once, and a full pipe answers EAGAIN, which is waited for
  // as on a non-blocking output. A blocked write is never needed, so a pipe
  // takes the whole buffer in one write rather than a wait and a write of
  // PIPE_BUF bytes each time. Where standard output cannot be written so (a
  // terminal, a socket, the pipes of older kernels), each write waits for
  // room first.
  static ssize_t write_without_waiting(const char* data, std::size_t size) {
    iovec piece{const_cast<char*>(data), size};
    return pwritev2(kOut, &piece, 1, -1, RWF_NOWAIT);
  }
  static bool cannot_write_without_waiting(int err) {
    return err == EOPNOTSUPP || err == EINVAL || err == ENOSYS || err == ESPIPE;
  }

  // Waits until standard output can take a write. False when a stop signal
  // ends the wait, or came earlier and there is no room now. The stop
  // signals are let through only while ppoll waits, so that none is taken
  // between the test and the wait; one that stays blocked meanwhile (the
  // program holds them back while it writes its last line) waits as long.
  bool wait_for_room() {
    pollfd out{kOut, POLLOUT, 0};
    const runtime::SignalMaskChange held(runtime::SignalMaskChange::Change::hold, runtime::stop_signals());
    const sigset_t during = held.before_letting_through(runtime::stop_signals());
    bool room = false;
    for (;;) {
      if (stopping()) {
        room = ::poll(&out, 1, 0) > 0;
        break;
      }
      const int ready = ppoll(&out, 1, nullptr, &during);
      // Ready (POLLERR and POLLHUP included: the write tells what they
      // mean), or a failure of the wait itself, which the write reports.
      if (ready > 0 || (ready < 0 && errno != EINTR)) {
        room = true;
        break;
      }
    }
    return room;
  }

  // A failure of standard output is a run-time error. One met while the
  // program already ends for another reason (a run-time error, a stop: its
  // exit code is set) leaves that one its report and its code, and gets a
  // line of its own on standard error.
  void fail(int err) {
    broken_ = true;  // the program's end must not write here again
    buffer_.clear();
    runtime::IoFailure failure;
    failure.code = runtime::dos_error_from_errno(err, runtime::FileOp::write, false);
    failure.op = runtime::FileOp::write;
    failure.dos_path = "standard output";
    failure.sys_errno = err;
    if (runtime::exit_code() != 0) {
      runtime::print_error_line(runtime::program_name() + ": " + runtime::describe(failure));
      return;
    }
    runtime::run_time_error(failure.code, runtime::describe(failure));
  }

  const runtime::SignalState& signals_;
  Screen* screen_ = nullptr;
  std::string buffer_;
  bool line_by_line_ = true;
  bool writes_without_waiting_ = true;  // until standard output refuses it
  bool broken_ = false;
  bool closed_ = false;
  long long gathered_since_ = 0;  // when the oldest line in buffer_ was gathered
  // The stream's bytes since the start: those gathered (whole lines, in the
  // buffer or out) and those written to standard output.
  window::Delivery delivery_;
};

}  // namespace

std::unique_ptr<window::Backend> make_plain_backend(runtime::SignalState& signals) {
  return std::make_unique<PlainBackend>(signals);
}

}  // namespace output
