#include "runtime/run_error.h"

#include <fcntl.h>
#include <poll.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "runtime/system_call.h"

namespace runtime {
namespace {

constexpr unsigned kOutOfMemoryCode = 203;

int g_exit_code = 0;

// Standard error refused a write for good: a file that the file size limit
// (ulimit -f), a full disk or quota, or an I/O error stops.
bool g_stderr_refuses = false;

bool refuses_for_good(int err) { return err == EFBIG || err == ENOSPC || err == EDQUOT || err == EIO; }

// Where standard error cannot take the words (it is a file that the limit
// or the disk stops: the very fault being reported, often), they go to the
// terminal the program runs from, without waiting for it, and where it has
// none (cron, a service) to the system log, a line a message; not for the
// report of running out of memory, which may not allocate (syslog may).
void write_elsewhere(std::string_view bytes, bool may_allocate) {
  static int terminal = -2;
  if (terminal == -2) {
    terminal = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  if (terminal >= 0) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(terminal, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (!(n < 0 && errno == EINTR) || stop_arrived()) {
        return;
      }
    }
    return;
  }
  if (!may_allocate) return;
  static bool opened = false;
  if (!opened) {
    openlog(program_invocation_short_name, LOG_PID, LOG_USER);
    opened = true;
  }
  while (!bytes.empty()) {
    const std::size_t end = std::min(bytes.find('\n'), bytes.size());
    if (end > 0) syslog(LOG_ERR, "%.*s", static_cast<int>(end), bytes.data());
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
  }
}

// Writes all of `bytes` to standard error; gives up on an error other than
// an interruption, or, where standard error refuses it for good, writes the
// rest elsewhere (write_elsewhere). Once a stop signal has come, standard
// error is not waited for (a pipe that it shares with a report nobody
// reads): what fits goes out, in writes that fit, the rest is dropped, and a
// stop signal that interrupts a write ends it.
void write_stderr(std::string_view bytes, bool may_allocate = true) {
  while (!bytes.empty()) {
    if (g_stderr_refuses) {
      write_elsewhere(bytes, may_allocate);
      return;
    }
    std::size_t size = bytes.size();
    if (stop_arrived()) {
      pollfd err{STDERR_FILENO, POLLOUT, 0};
      if (::poll(&err, 1, 0) <= 0 || (err.revents & POLLOUT) == 0) return;
      size = std::min<std::size_t>(size, PIPE_BUF);
    }
    const ssize_t n = ::write(STDERR_FILENO, bytes.data(), size);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && refuses_for_good(errno)) {
      g_stderr_refuses = true;
    } else if (!(n < 0 && errno == EINTR) || stop_arrived()) {
      return;
    }
  }
}

// The length of the well-formed UTF-8 sequence of a printable character at
// the start of `text`, or 0.
std::size_t printable_utf8_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code >= 0x80 && code <= 0x9F) return 0;  // C1 controls: CSI, OSC and the like
  return length;
}

}  // namespace

std::string format_report(std::uint16_t code, std::uint16_t module, std::uint16_t position) {
  char text[40];
  std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.", static_cast<unsigned>(code),
                static_cast<unsigned>(module), static_cast<unsigned>(position));
  return text;
}

void set_exit_code(int code) { g_exit_code = code; }
int exit_code() { return g_exit_code; }

void run_time_error(std::uint16_t code, std::string_view detail, Place where) {
  throw Ending{Ending::Kind::run_time_error, code, format_report(code, where.module(), where.position),
               visible(detail)};
}

void terminate(int code) { throw Ending{Ending::Kind::exit, code, {}, {}}; }

void stop_program() { throw Ending{Ending::Kind::stop, kStopExitCode, {}, {}}; }

void write_report(std::string_view report, std::string_view detail) {
  std::string text(report);
  text += '\n';
  if (!detail.empty()) {
    text += detail;
    text += '\n';
  }
  write_stderr(text);
}

void write_out_of_memory_report() {
  static constexpr Place kHere = Place::here();
  static constexpr std::uint16_t kModule = kHere.module();
  char text[80];
  const int n = std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.\nout of memory\n",
                              static_cast<unsigned>(kOutOfMemoryCode), static_cast<unsigned>(kModule),
                              static_cast<unsigned>(kHere.position));
  if (n > 0)
    write_stderr(std::string_view(text, std::min(static_cast<std::size_t>(n), sizeof text - 1)), false);
}

std::string visible(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.front());
    std::size_t length = c >= 0x20 && c < 0x7F ? 1 : c >= 0x80 ? printable_utf8_length(text) : 0;
    if (length > 0) {
      shown.append(text.substr(0, length));
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0xF];
      length = 1;
    }
    text.remove_prefix(length);
  }
  return shown;
}

void print_error_line(std::string_view text) { write_stderr(visible(text) + "\n"); }

std::string program_name() { return program_invocation_short_name; }

}  // namespace runtime
