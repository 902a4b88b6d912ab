#include "process/start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/stop_point.h"
#include "tests/support/temp_dir.h"
#include "version.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code;
  std::string out;
  std::string err;
};

constexpr int kReturned = 99;  // the child's code when start_program returned

// The option of the tool of these tests: --level=N, N from 0 to 9.
int g_level = -1;
const char* take_level(std::string_view value) {
  if (value.size() != 1 || value[0] < '0' || value[0] > '9') return "a digit";
  g_level = value[0] - '0';
  return nullptr;
}
constexpr process::Option kLevelOption[] = {{"--level", "N", take_level}};

// Runs start_program with `args` in a child process whose standard output
// and error go to files; the tool takes `options`. When start_program
// returns, the child's exit code is kReturned, plus the --level taken.
Outcome start_in_child(const std::vector<std::string>& args, std::span<const process::Option> options = {}) {
  testsupport::TempDir tmp;
  const fs::path out = tmp / "out", err = tmp / "err";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    std::vector<char*> argv{const_cast<char*>("tool")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    testsupport::run_to_stop_point([&] {
      process::start_program(static_cast<int>(argv.size() - 1), argv.data(),
                             process::ProgramInfo{"tool", "Reads things.\nWrites nothing.\n",
                                                  runtime::Programs::listing, options});
      _exit(kReturned + (g_level < 0 ? 0 : 1 + g_level));
    });
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto text = [](const fs::path& file) {
    std::vector<unsigned char> bytes = testsupport::read_file(file);
    return std::string(bytes.begin(), bytes.end());
  };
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
      {"help: usage, text, exit codes, version",
       {"--help"},
       0,
       "Usage: tool [--help | --version]\n\nReads things.\nWrites nothing.\n\n" +
           runtime::exit_codes_help(runtime::Programs::listing) + version,
       ""},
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

// A program's own options, from its table: --help shows them in the usage
// line; each is taken once with a value it accepts, anything else is a bad
// command line that names what is wrong.
TEST(ProgramTest, TakesTheOptionsOfItsTable) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {"without the option", {}, kReturned, ""},
      {"the option taken", {"--level=7"}, kReturned + 8, ""},
      {"a value it does not take",
       {"--level=x"},
       64,
       "tool: bad value 'x' for --level: a digit (try --help)\n"},
      {"an empty value", {"--level="}, 64, "tool: bad value '' for --level: a digit (try --help)\n"},
      {"no value", {"--level"}, 64, "tool: --level needs a value: --level=N (try --help)\n"},
      {"given twice", {"--level=1", "--level=2"}, 64, "tool: --level given twice (try --help)\n"},
      {"a name that only begins alike",
       {"--levels=1"},
       64,
       "tool: unknown argument '--levels=1' (try --help)\n"},
      {"with an unknown argument", {"--level=1", "-x"}, 64, "tool: unknown argument '-x' (try --help)\n"},
      {"help with the option",
       {"--help", "--level=1"},
       64,
       "tool: --help takes no other argument (try --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome outcome = start_in_child(c.args, kLevelOption);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.err, c.err);
  }
  const Outcome help = start_in_child({"--help"}, kLevelOption);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.substr(0, help.out.find("\n\n")),
            "Usage: tool [--level=N]\n       tool --help | --version");
}

// Standard output that cannot take the report (closed, or open only for
// reading) stops the start before anything is opened; standard input and
// error closed are held by /dev/null and the program runs.
TEST(ProgramTest, StandardOutputThatCannotBeWrittenStopsTheStart) {
  struct Case {
    const char* label;
    int closed;      // the descriptor closed, or -1
    bool read_only;  // standard output open for reading
    int exit_code;
  };
  const Case cases[] = {
      {"standard output closed", 1, false, 5},
      {"standard output read-only", -1, true, 5},
      {"standard input closed", 0, false, kReturned},
      {"standard error closed", 2, false, kReturned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::TempDir tmp;
    const fs::path err = tmp / "err";
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      if (c.read_only) dup2(open("/dev/null", O_RDONLY), 1);
      if (c.closed >= 0) close(c.closed);
      char* argv[] = {const_cast<char*>("tool"), nullptr};
      testsupport::run_to_stop_point([&] {
        process::start_program(1, argv, process::ProgramInfo{"tool", "Help.\n", runtime::Programs::listing});
        // The descriptors the program's files would get are taken.
        _exit(fcntl(0, F_GETFD) == -1 || fcntl(2, F_GETFD) == -1 ? 1 : kReturned);
      });
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
    const std::vector<unsigned char> bytes = testsupport::read_file(err);
    const std::string text(bytes.begin(), bytes.end());
    if (c.exit_code == 5) {
      EXPECT_NE(text.find("write standard output: Bad file descriptor"), std::string::npos) << text;
    } else if (c.closed != 2) {
      EXPECT_EQ(text, "");
    }
  }
}

// The path is found once per process, and this binary's own path is
// shorter than 79 characters: a copy of it, in a directory whose path is
// longer, runs this test again and writes what it found into the file named
// by IDSTOOLS_PROGRAM_PATH_OUT.
TEST(ProgramTest, ProgramPathIsTheExecutableCutTo79Characters) {
  if (const char* report = std::getenv("IDSTOOLS_PROGRAM_PATH_OUT")) {
    std::ofstream(report) << process::program_path();
    return;
  }
  const std::string own = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(process::program_path(), own.substr(0, 79));

  testsupport::TempDir tmp;
  const fs::path dir = tmp / std::string(100, 'd');
  fs::create_directories(dir);
  const fs::path copy = dir / "program_test";
  fs::copy_file(own, copy);
  const fs::path report = tmp / "program_path";
  const std::string filter = std::string("--gtest_filter=") +
                             testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                             testing::UnitTest::GetInstance()->current_test_info()->name();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("IDSTOOLS_PROGRAM_PATH_OUT", report.c_str(), 1);
    dup2(open("/dev/null", O_WRONLY), 1);
    execl(copy.c_str(), copy.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy did not run: " << status;
  const std::string full = fs::canonical(copy).string();
  ASSERT_GT(full.size(), 79u);
  const std::vector<unsigned char> found = testsupport::read_file(report);
  EXPECT_EQ(std::string(found.begin(), found.end()), full.substr(0, 79));
}

}  // namespace
