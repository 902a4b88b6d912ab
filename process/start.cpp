#include "process/start.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "runtime/io_status.h"
#include "runtime/run_error.h"
#include "runtime/system_call.h"
#include "version.h"

namespace process {
namespace {

constexpr std::size_t kMaxPathLength = 79;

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

// The usage line, with the program's own options where it has any.
std::string usage(const ProgramInfo& info) {
  const std::string name(info.name);
  if (info.options.empty()) return "Usage: " + name + " [--help | --version]\n";
  std::string line = "Usage: " + name;
  for (const Option& option : info.options) {
    line += " [" + std::string(option.name) + "=" + std::string(option.value) + "]";
  }
  return line + "\n       " + name + " --help | --version\n";
}

[[noreturn]] void bad_command_line(const ProgramInfo& info, const std::string& what) {
  runtime::print_error_line(std::string(info.name) + ": " + what + " (try --help)");
  runtime::terminate(runtime::kUsageError);
}

const Option* option_named(const ProgramInfo& info, std::string_view argument) {
  for (const Option& option : info.options) {
    if (argument == option.name ||
        (argument.starts_with(option.name) && argument.substr(option.name.size()).starts_with('='))) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

void start_program(int argc, char** argv, const ProgramInfo& info) {
  hold_standard_descriptors();
  require_standard_output();
  if (argc > 0 && argv[0] != nullptr) g_argv0 = argv[0];
  if (argc <= 1) return;

  std::string_view first = argv[1];
  if (argc == 2 && first == "--help") {
    print(stdout, usage(info) + "\n");
    print(stdout, info.help);
    if (!info.help.empty() && info.help.back() != '\n') print(stdout, "\n");
    print(stdout, "\n" + runtime::exit_codes_help(info.programs));
    print(stdout, std::string(info.name) + " " + IDSTOOLS_VERSION + "\n");
    end_after_answer();
  }
  if (argc == 2 && first == "--version") {
    print(stdout, std::string(info.name) + " " + IDSTOOLS_VERSION + "\n");
    end_after_answer();
  }
  // The first argument that is not understood is named, before --help or
  // --version given with others.
  const std::string_view answer = first == "--help" || first == "--version" ? first : std::string_view();
  for (int i = answer.empty() ? 1 : 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (option_named(info, argument) == nullptr) {
      bad_command_line(info, "unknown argument '" + std::string(argument) + "'");
    }
  }
  if (!answer.empty()) bad_command_line(info, std::string(answer) + " takes no other argument");
  std::vector<const Option*> given;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const Option* option = option_named(info, argument);
    const std::string name(option->name);
    if (std::find(given.begin(), given.end(), option) != given.end())
      bad_command_line(info, name + " given twice");
    given.push_back(option);
    if (argument.size() == option->name.size()) {
      bad_command_line(info, name + " needs a value: " + name + "=" + std::string(option->value));
    }
    const std::string_view value = argument.substr(option->name.size() + 1);
    if (const char* wanted = option->take(value)) {
      bad_command_line(info, "bad value '" + std::string(value) + "' for " + name + ": " + wanted);
    }
  }
}

std::string_view program_path() {
  static std::string path = [] {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    std::string full = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : g_argv0;
    if (full.size() > kMaxPathLength) full.resize(kMaxPathLength);
    return full;
  }();
  return path;
}

}  // namespace process
