/*
 * Checks the command-line handling by running start_program() in a forked child, since it ends the
 * process for every command line that has an argument. The child's standard output and error go to
 * files, which the parent reads once the child has ended and compares, with the exit code, to
 * exact texts. program_path() is called in the test process itself.
 */
#include "runtime/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "version.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code;
  std::string out;
  std::string err;
};

// Differs from 0 and 64, the codes start_program() exits with, so that a return cannot be taken
// for an exit.
constexpr int kReturned = 99;  // the child's code when start_program returned

// Runs start_program with `args` in a child process whose standard output
// and error go to files.
Outcome start_in_child(const std::vector<std::string>& args) {
  testsupport::TempDir tmp;
  const fs::path out = tmp / "out", err = tmp / "err";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    std::vector<char*> argv{const_cast<char*>("tool")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // The null ends argv but is not counted in argc: for "--help extra" argv has four entries and
    // argc is 3.
    argv.push_back(nullptr);
    runtime::start_program(static_cast<int>(argv.size() - 1), argv.data(),
                           runtime::ProgramInfo{"tool", "Reads things.\nWrites nothing.\n"});
    // Not exit(), which would run the exit handlers and flush the stdio buffers that the child
    // inherited from the test program.
    _exit(kReturned);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto text = [](const fs::path& file) {
    std::vector<unsigned char> bytes = testsupport::read_file(file);
    return std::string(bytes.begin(), bytes.end());
  };
  // A child ended by a signal has no exit code and gives -1, which no case expects.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(out), text(err)};
}

TEST(ProgramTest, AnswersItsCommandLine) {
  const std::string version = std::string("tool ") + IDSTOOLS_VERSION + "\n";
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"no arguments: the program runs", {}, kReturned, "", ""},
      {"help", {"--help"}, 0, "Reads things.\nWrites nothing.\n" + version, ""},
      {"version", {"--version"}, 0, version, ""},
      {"unknown option", {"-x"}, 64, "", "tool: unknown argument '-x' (try --help)\n"},
      {"options are case-sensitive", {"--HELP"}, 64, "", "tool: unknown argument '--HELP' (try --help)\n"},
      {"help with more", {"--help", "extra"}, 64, "", "tool: unknown argument 'extra' (try --help)\n"},
      {"two unknown", {"a", "b"}, 64, "", "tool: unknown argument 'a' (try --help)\n"},
      {"an empty argument", {""}, 64, "", "tool: unknown argument '' (try --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Outcome outcome = start_in_child(c.args);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}

TEST(ProgramTest, ProgramPathIsTheExecutableCutTo79Characters) {
  const std::string full = fs::read_symlink("/proc/self/exe").string();
  const std::string_view path = runtime::program_path();
  // substr() takes a shorter path whole, so the comparison holds wherever the test program lies.
  EXPECT_EQ(path, full.substr(0, 79));
}

}  // namespace
