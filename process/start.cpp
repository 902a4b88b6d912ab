#include "process/start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "runtime/io_status.h"
#include "runtime/run_error.h"
#include "runtime/system_call.h"
#include "version.h"

namespace process {
namespace {

std::string g_argv0;

void print(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

// The end of --help and --version: their text goes out now, and standard
// output that cannot take it (a full disk, an I/O error) is a run-time error
// that names it, as for every other output of the programs.
[[noreturn]] void end_after_answer() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    runtime::IoFailure failure;
    failure.op = runtime::FileOp::write;
    failure.sys_errno = errno != 0 ? errno : EIO;
    failure.code = runtime::dos_error_from_errno(failure.sys_errno, runtime::FileOp::write, false);
    failure.dos_path = "standard output";
    runtime::run_time_error(failure.code, runtime::describe(failure));
  }
  runtime::terminate(0);
}

// Standard output closed, or open for reading only: whatever the program
// writes there (the whole report) would be lost without a word, so it stops
// before anything is opened, as the standard tools do.
void require_standard_output() {
  const int flags = runtime::retry_interrupted([] { return fcntl(STDOUT_FILENO, F_GETFL); });
  if (flags != -1 && (flags & O_ACCMODE) != O_RDONLY) return;
  runtime::IoFailure failure;
  failure.op = runtime::FileOp::write;
  failure.sys_errno = flags == -1 ? errno : EBADF;
  failure.code = runtime::dos_error_from_errno(failure.sys_errno, runtime::FileOp::write, false);
  failure.dos_path = "standard output";
  runtime::run_time_error(failure.code, runtime::describe(failure));
}

// A program started with standard input or error closed would get those
// numbers for its record files, and its error lines would be written into
// the new user file. They are taken by /dev/null first.
void hold_standard_descriptors() {
  for (int fd : {STDIN_FILENO, STDERR_FILENO}) {
    if (runtime::retry_interrupted([fd] { return fcntl(fd, F_GETFD); }) != -1 || errno != EBADF) continue;
    const int null_fd = runtime::retry_interrupted(
        [fd] { return open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY); });
    if (null_fd < 0) runtime::terminate(255);  // a failed start-up
    if (null_fd != fd) {
      const bool held = dup2(null_fd, fd) == fd;
      close(null_fd);
      if (!held) runtime::terminate(255);
    }
  }
}

// An option with its value's word: "--log FILE", "--restore [BACKUP]".
std::string option_form(const Option& option) {
  std::string form(option.name);
  if (option.value == Option::Value::required) form += " " + std::string(option.value_name);
  if (option.value == Option::Value::optional) form += " [" + std::string(option.value_name) + "]";
  return form;
}

const Option* find_option(std::span<const Option> options, std::string_view name) {
  for (const Option& option : options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// "Options:", then each option's form and its words beside it, broken at
// spaces so that no line is wider than 79 columns, the further lines
// indented to the words.
std::string options_help(std::span<const Option> options) {
  if (options.empty()) return {};
  constexpr std::size_t kWordsColumn = 22;
  constexpr std::size_t kWidth = 79;
  std::string text = "\nOptions:\n";
  for (const Option& option : options) {
    std::string line = "  " + option_form(option);
    if (line.size() + 2 > kWordsColumn) {
      text += line + "\n";
      line.clear();
    }
    line.resize(kWordsColumn, ' ');
    bool line_has_words = false;
    std::string_view words = option.help;
    while (!words.empty()) {
      const std::size_t space = words.find_first_of(" \n");
      const std::string_view word = words.substr(0, space);
      words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
      if (word.empty()) continue;
      if (line_has_words && line.size() + 1 + word.size() > kWidth) {
        text += line + "\n";
        line = std::string(kWordsColumn, ' ');
        line_has_words = false;
      }
      if (line_has_words) line += ' ';
      line += word;
      line_has_words = true;
    }
    text += line + "\n";
  }
  return text;
}

// A command line the program does not understand: one line that names the
// argument, and exit 64 with nothing read or written.
[[noreturn]] void usage_error(const ProgramInfo& info, std::string_view what, std::string_view argument) {
  runtime::print_error_line(std::string(info.name) + ": " + std::string(what) + " '" + std::string(argument) +
                            "' (try --help)");
  runtime::terminate(runtime::kUsageError);
}

}  // namespace

bool Options::given(std::string_view name) const {
  for (const Given& given : given_) {
    if (given.name == name) return true;
  }
  return false;
}

std::string_view Options::value(std::string_view name) const {
  for (const Given& given : given_) {
    if (given.name == name) return given.value;
  }
  return {};
}

std::string usage_text(const ProgramInfo& info) {
  const std::string name(info.name);
  if (info.options.empty()) return "Usage: " + name + " [--help | --version]\n";
  std::string text = "Usage: " + name;
  for (const Option& option : info.options) {
    if (!option.alone) text += " [" + option_form(option) + "]";
  }
  text += "\n";
  const std::string indent(std::string_view("Usage: ").size(), ' ');
  for (const Option& option : info.options) {
    if (option.alone) text += indent + name + " " + option_form(option) + "\n";
  }
  return text + indent + name + " --help | --version\n";
}

Options start_program(int argc, char** argv, const ProgramInfo& info) {
  hold_standard_descriptors();
  require_standard_output();
  if (argc > 0 && argv[0] != nullptr) g_argv0 = argv[0];
  Options options;
  if (argc <= 1) return options;

  std::string_view first = argv[1];
  if (argc == 2 && first == "--help") {
    print(stdout, usage_text(info) + "\n");
    print(stdout, info.help);
    if (!info.help.empty() && info.help.back() != '\n') print(stdout, "\n");
    print(stdout, options_help(info.options));
    if (!info.keys.empty()) print(stdout, "\n" + std::string(info.keys));
    print(stdout, "\n" + runtime::exit_codes_help(info.programs));
    print(stdout, std::string(info.name) + " " + IDSTOOLS_VERSION + "\n");
    end_after_answer();
  }
  if (argc == 2 && first == "--version") {
    print(stdout, std::string(info.name) + " " + IDSTOOLS_VERSION + "\n");
    end_after_answer();
  }
  // With more than one argument the first one that is not understood is
  // named: the one after a lone --help or --version.
  if ((first == "--help" || first == "--version") && argc > 2) usage_error(info, "unknown argument", argv[2]);

  const Option* alone = nullptr;
  int given = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const std::size_t equals = argument.starts_with("--") ? argument.find('=') : std::string_view::npos;
    const std::string_view name = argument.substr(0, equals);
    const Option* option = find_option(info.options, name);
    if (option == nullptr) usage_error(info, "unknown argument", argument);
    if (options.given(option->name)) usage_error(info, "option given twice", option->name);
    std::string value;
    if (equals != std::string_view::npos) {
      if (option->value == Option::Value::none) usage_error(info, "option takes no value", argument);
      value = argument.substr(equals + 1);
      if (value.empty() && option->value == Option::Value::required) {
        usage_error(info, "option needs a value (" + std::string(option->value_name) + ")", option->name);
      }
    } else if (option->value != Option::Value::none && i + 1 < argc &&
               (option->value == Option::Value::required ||
                !std::string_view(argv[i + 1]).starts_with('-'))) {
      value = argv[++i];
    } else if (option->value == Option::Value::required) {
      usage_error(info, "option needs a value (" + std::string(option->value_name) + ")", option->name);
    }
    options.add(option->name, std::move(value));
    ++given;
    if (option->alone && alone == nullptr) alone = option;
  }
  if (alone != nullptr && given > 1)
    usage_error(info, "option runs alone, without other options", alone->name);
  return options;
}

std::string_view program_path() {
  static std::string path = [] {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    std::string full = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : g_argv0;
    return full;
  }();
  return path;
}

}  // namespace process
