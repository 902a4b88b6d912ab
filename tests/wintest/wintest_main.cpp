// wintest: writes given bytes into the text window, so that the window (the
// terminal and the plain stream) can be tested end to end.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "process/stop_point.h"
#include "runtime/run_error.h"
#include "window/text_window.h"

namespace {

// Turns the command line into a list of actions, then replays that list in order through the
// window's functions. The whole line is parsed first, so a bad option ends the program before any
// action has run. The list passes from main to run_actions through a global, since run_actions
// makes no use of its own arguments. One Writer lives through the replay and carries the state
// that actions share: block mode and the last line number. The window is finished only when every
// action has returned.
constexpr int kUsageError = 64;
constexpr std::size_t kStdinChunk = 4096;

// The text spells out the 64 of kUsageError and the 4096 of kStdinChunk, so a change to either
// constant needs one here too.
constexpr std::string_view kHelp =
    "Usage: wintest [OPTION]...\n"
    "Writes given bytes into the text window, for testing the window end to end.\n"
    "Options run in the order given; settings belong before the first output.\n"
    "\n"
    "Settings:\n"
    "  --size CxR      a virtual screen of C columns by R rows (default 80x25)\n"
    "  --no-track      auto-tracking off\n"
    "  --title TEXT    the window title (default: this program's path)\n"
    "Output, as write statements (each followed by a key test):\n"
    "  --line TEXT     TEXT and the line end (13 10)\n"
    "  --text TEXT     TEXT alone\n"
    "  --hex HEX       the bytes given as hex pairs, e.g. '1b 5d 30 3b 58 07'\n"
    "  --lines N       N numbered lines \"line 1\", \"line 2\", ... (numbering goes on\n"
    "                  from the last numbered line written)\n"
    "  --stdin         standard input, one statement per 4096 bytes\n"
    "  --block         from here on the output above goes out as blocks, each after\n"
    "                  an event drain and with no key test, as the listing writes;\n"
    "                  --line and --lines then end with 13 alone\n"
    "Events and the end:\n"
    "  --drain         run the event drain once\n"
    "  --wait-key      run the key test until a typed character waits\n"
    "  --forever MS    numbered lines without end, one every MS milliseconds, as\n"
    "                  statements (key tests: the purge's writes) or, after --block,\n"
    "                  blocks after event drains (the listing's); ends by Ctrl+C,\n"
    "                  the close or a signal\n"
    "  --mark TEXT     TEXT and a newline on standard error, not in the window, so\n"
    "                  that a test sees how far the program has got\n"
    "  --exit-code N   the exit code of the normal end\n"
    "  --run-error N   stop with run-time error N\n"
    "After the last option comes the normal end: in a terminal the window waits,\n"
    "inactive, until q, Esc, F10 or the close box closes it.\n"
    "\n"
    "Exit codes: 0 (or that of --exit-code) after the normal end; 255 after Ctrl+C,\n"
    "the close, SIGINT, SIGTERM, SIGHUP, SIGQUIT or a reader gone; the code of a\n"
    "run-time error; 64 for an option not understood.\n";

enum class Kind {
  size,
  no_track,
  title,
  line,
  text,
  hex,
  lines,
  stdin_bytes,
  block,
  drain,
  wait_key,
  forever,
  mark,
  exit_code,
  run_error
};

// One shape serves all kinds, and the kind decides which members count. The defaults let an option
// without a value be built from its kind alone.
struct Action {
  Kind kind;
  std::string text = {};  // title, text, or the decoded bytes of --hex
  long number = 0;        // lines, milliseconds, exit code, error code, columns
  long rows = 0;
};

// Being noreturn, it lets parse_hex leave `digit` unset on the path that ends here.
[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "wintest: %s (try --help)\n", message.c_str());
  std::exit(kUsageError);
}

// The whole text must be a decimal number from low to high, both included: "12x" is refused
// because strtol stops at the x. The copy gives strtol the terminating zero that a piece such as
// the "80" of "80x25" lacks. errno is cleared first because strtol sets it on overflow but does
// not reset it on success.
long parse_number(std::string_view text, long low, long high, const char* option) {
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
    usage_error(std::string("bad number for ") + option + ": '" + s + "'");
  }
  return value;
}

std::string parse_hex(std::string_view text) {
  std::string bytes;
  // The first digit of a pair waits here; -1 means none is waiting. For "1b", 1 is kept, then 1 *
  // 16 + 11 gives byte 27.
  int high = -1;
  for (const char c : text) {
    // Separators are skipped inside a pair too, so "1 b" is the same byte as "1b".
    if (c == ' ' || c == ':' || c == ',') continue;
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      usage_error("bad hex digit '" + std::string(1, c) + "'");
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) usage_error("odd number of hex digits");
  return bytes;
}

Action parse_size(std::string_view text) {
  // Splits at the first x only: "80x25x3" leaves "25x3" for the rows, which parse_number refuses.
  const auto x = text.find('x');
  if (x == std::string_view::npos) usage_error("--size wants CxR, e.g. 132x402");
  Action action{Kind::size};
  action.number = parse_number(text.substr(0, x), 1, 1000000, "--size");
  action.rows = parse_number(text.substr(x + 1), 1, 1000000, "--size");
  return action;
}

std::vector<Action> parse(int argc, char** argv) {
  std::vector<Action> actions;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    // Takes the next argument and moves i past it, whatever it looks like: after --line, "--stdin"
    // is text to write and not an option.
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) usage_error(std::string(option) + " wants a value");
      return argv[++i];
    };
    // Acts as soon as it is reached, so a mistake in an earlier option is still reported instead.
    if (option == "--help") {
      std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
      std::exit(0);
    } else if (option == "--size") {
      actions.push_back(parse_size(value()));
    } else if (option == "--no-track") {
      actions.push_back({Kind::no_track});
    } else if (option == "--title") {
      actions.push_back({Kind::title, std::string(value())});
    } else if (option == "--line") {
      actions.push_back({Kind::line, std::string(value())});
    } else if (option == "--text") {
      actions.push_back({Kind::text, std::string(value())});
    } else if (option == "--hex") {
      actions.push_back({Kind::hex, parse_hex(value())});
    } else if (option == "--lines") {
      actions.push_back({Kind::lines, {}, parse_number(value(), 0, 100000000, "--lines")});
    } else if (option == "--stdin") {
      actions.push_back({Kind::stdin_bytes});
    } else if (option == "--block") {
      actions.push_back({Kind::block});
    } else if (option == "--drain") {
      actions.push_back({Kind::drain});
    } else if (option == "--wait-key") {
      actions.push_back({Kind::wait_key});
    } else if (option == "--forever") {
      actions.push_back({Kind::forever, {}, parse_number(value(), 0, 3600000, "--forever")});
    } else if (option == "--mark") {
      actions.push_back({Kind::mark, std::string(value())});
    } else if (option == "--exit-code") {
      actions.push_back({Kind::exit_code, {}, parse_number(value(), 0, 255, "--exit-code")});
    } else if (option == "--run-error") {
      actions.push_back({Kind::run_error, {}, parse_number(value(), 1, 65535, "--run-error")});
    } else {
      usage_error("unknown option '" + std::string(option) + "'");
    }
  }
  return actions;
}

// Nothing is copied: the span points at the caller's characters and must not outlive them.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class Writer {
 public:
  // No option switches back, so block mode holds for all later output.
  void set_blocks() { blocks_ = true; }

  // One write statement, or in block mode an event drain and one block.
  void write(std::string_view bytes, bool line_end) {
    if (blocks_) {
      window::drain_events();
      std::string block(bytes);
      // The 13 goes into the block itself, so text and line end leave in one call.
      if (line_end) block.push_back('\r');
      window::write_block(bytes_of(block));
    } else if (line_end) {
      window::write_line(bytes);
    } else {
      window::write_text({bytes_of(bytes)});
    }
  }

  void numbered_line() { write("line " + std::to_string(++line_number_), true); }

  void copy_stdin() {
    std::string chunk(kStdinChunk, '\0');
    for (;;) {
      // A read may return less than a full chunk, from a pipe for example, and each read becomes
      // its own statement or block. A read interrupted by a signal is repeated; end of input or
      // another error ends the copy without a message.
      const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      write(std::string_view(chunk.data(), static_cast<std::size_t>(n)), false);
    }
  }

  [[noreturn]] void forever(long milliseconds) {
    // Split because the nanoseconds must stay below one second: 1500 becomes 1 second and
    // 500000000 nanoseconds.
    const timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    for (;;) {
      numbered_line();
      // A signal may cut the pause short; the next line then simply comes sooner.
      nanosleep(&pause, nullptr);
    }
  }

 private:
  bool blocks_ = false;
  long line_number_ = 0;
};

void run(const Action& action, Writer& writer) {
  switch (action.kind) {
    case Kind::size:
      // The casts lose nothing, since parse_size keeps both numbers between 1 and 1000000.
      window::set_screen_size(static_cast<int>(action.number), static_cast<int>(action.rows));
      break;
    case Kind::no_track:
      window::set_auto_tracking(false);
      break;
    case Kind::title:
      window::set_title(action.text);
      break;
    case Kind::line:
      writer.write(action.text, true);
      break;
    case Kind::text:
    case Kind::hex:
      writer.write(action.text, false);
      break;
    case Kind::lines:
      for (long n = 0; n < action.number; ++n) writer.numbered_line();
      break;
    case Kind::stdin_bytes:
      writer.copy_stdin();
      break;
    case Kind::block:
      writer.set_blocks();
      // The event drain takes a close without effect, as in the listing.
      window::set_running_close(window::RunningClose::new_window);
      break;
    case Kind::drain:
      window::drain_events();
      break;
    case Kind::wait_key:
      window::wait_for_key();
      break;
    case Kind::forever:
      // Needs no break because forever does not return; if it ever did, control would run on into
      // the mark case.
      writer.forever(action.number);
    case Kind::mark: {
      const std::string line = action.text + "\n";
      // Written straight to the descriptor in one call, with no stdio buffer to hold it back. A
      // failed write is ignored, so the run goes on.
      [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
      break;
    }
    case Kind::exit_code:
      runtime::set_exit_code(static_cast<int>(action.number));
      break;
    case Kind::run_error:
      // Fits 16 bits because parse allows only 1 to 65535.
      runtime::run_time_error(static_cast<std::uint16_t>(action.number), "wintest: run-time error requested");
  }
}

std::vector<Action> g_actions;

void run_actions(int, char**) {
  Writer writer;
  for (const Action& action : g_actions) run(action, writer);
  window::finish();
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before run_program, which starts run_actions on the finished list; --help and usage
  // errors exit here.
  g_actions = parse(argc, argv);
  return process::run_program(argc, argv, {run_actions});
}
