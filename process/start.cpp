#include "process/start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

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

}  // namespace

void start_program(int argc, char** argv, const ProgramInfo& info) {
  hold_standard_descriptors();
  require_standard_output();
  if (argc > 0 && argv[0] != nullptr) g_argv0 = argv[0];
  if (argc <= 1) return;

  std::string_view first = argv[1];
  if (argc == 2 && first == "--help") {
    print(stdout, "Usage: " + std::string(info.name) + " [--help | --version]\n\n");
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
  // With more than one argument the first one that is not understood is
  // named: the one after a lone --help or --version.
  std::string_view unknown = (first == "--help" || first == "--version") && argc > 2 ? argv[2] : first;
  runtime::print_error_line(std::string(info.name) + ": unknown argument '" + std::string(unknown) +
                            "' (try --help)");
  runtime::terminate(runtime::kUsageError);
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
