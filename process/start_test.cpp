/*
 * Runs process::start_program in forked children and checks what a caller of the program would
 * see: its exit code and the text on standard output and error. The fork keeps changed descriptors
 * and a process that ends out of the test runner. Two tests feed tables of command lines to
 * start_in_child; the third forks by itself, because it must spoil a descriptor before the start.
 * The last runs a copy of this binary. A child answers only through its exit code and files in a
 * temporary directory, so each parent waits before it reads.
 */
#include "process/start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

// Differs from the codes the tables expect of an ending (0, 5 and 64), so a return cannot be
// mistaken for one.
constexpr int kReturned = 99;  // the child's code when start_program returned

const process::ProgramInfo kTool{"tool", "Reads things.\nWrites nothing.\n", runtime::Programs::listing};

// Runs start_program with `args` in a child process whose standard output
// and error go to files; where it returns, the child writes the options it
// answered, "name=value" each on a line, and ends with kReturned.
Outcome start_in_child(const std::vector<std::string>& args, const process::ProgramInfo& info = kTool) {
  testsupport::TempDir tmp;
  const fs::path out = tmp / "out", err = tmp / "err";
  pid_t pid = fork();
  if (pid == 0) {
    // Redirected before start_program runs, so that its messages and its check of standard output
    // meet these files and not the test runner's output.
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    std::vector<char*> argv{const_cast<char*>("tool")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // argv[argc] must be null, and the null is not counted: for {"--log", "a"} the vector holds
    // four pointers and argc is 3.
    argv.push_back(nullptr);
    testsupport::run_to_stop_point([&] {
      const process::Options options =
          process::start_program(static_cast<int>(argv.size() - 1), argv.data(), info);
      // Goes by the table and not by the command line, so the lines come in table order whatever
      // the order of the arguments.
      for (const process::Option& option : info.options) {
        if (options.given(option.name))
          std::printf("%s=%s\n", option.name.data(), options.value(option.name).data());
      }
      // _exit flushes no stdio buffer, so without this the option lines would be lost.
      std::fflush(stdout);
      _exit(kReturned);
    });
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto text = [](const fs::path& file) {
    std::vector<unsigned char> bytes = testsupport::read_file(file);
    return std::string(bytes.begin(), bytes.end());
  };
  // A child killed by a signal has no exit code; -1 matches no expected code, so its case fails.
  // Both texts are read before the destructor of `tmp` runs.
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
  // The exit code section comes from the same function the expected text calls, so the help case
  // checks its place in the output, not its wording. Of several bad arguments, the message names
  // the first.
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

// A program's table of options: the usage lines and --help list them (the
// window's keys after them), each is answered with its value, and every
// misuse is a bad command line that names it.
TEST(ProgramTest, AnswersTheOptionsOfItsTable) {
  using Value = process::Option::Value;
  // The fourth field marks an option that runs alone: --install and --restore each get a usage
  // line of their own and refuse company, while --log stands on the program's ordinary line.
  const process::Option options[] = {
      {"--log", Value::required, "FILE", false, "writes the report to FILE"},
      {"--install", Value::none, "", true,
       "puts it in place, with a backup kept beside it under a name that no file has, so that nothing is "
       "lost"},
      {"--restore", Value::optional, "BACKUP", true, "puts a backup back"},
  };
  const process::ProgramInfo info{"tool", "Reads things.\n", runtime::Programs::purge, options,
                                  "Keys of the window:\n  q  close\n"};
  const std::string usage =
      "Usage: tool [--log FILE]\n"
      "       tool --install\n"
      "       tool --restore [BACKUP]\n"
      "       tool --help | --version\n";
  EXPECT_EQ(process::usage_text(info), usage);
  const std::string help = start_in_child({"--help"}, info).out;
  EXPECT_EQ(help.substr(0, usage.size()), usage);
  // The descriptions line up behind the widest option: "--restore [BACKUP]" has 18 characters,
  // which with an indent of 2 and a gap of 2 makes 22. The first line of --install ends at 76
  // characters; " name" would take it to 81, so the word moves to the next line.
  EXPECT_NE(help.find("\nOptions:\n"
                      "  --log FILE          writes the report to FILE\n"
                      "  --install           puts it in place, with a backup kept beside it under a\n"
                      "                      name that no file has, so that nothing is lost\n"
                      "  --restore [BACKUP]  puts a backup back\n"
                      "\nKeys of the window:\n  q  close\n"
                      "\nExit codes:\n"),
            std::string::npos)
      << help;

  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string out;  // the options answered; for 64, the line on standard error
    int exit_code = kReturned;
  };
  const std::string usage_error = "' (try --help)\n";
  // A required value takes the next argument even if it begins with "-"; an optional one does not,
  // so in --restore --install the second is still read as an option. An empty required value
  // counts as missing.
  const Case cases[] = {
      {"a value as the next argument", {"--log", "purge.log"}, "--log=purge.log\n"},
      {"a value after =", {"--log=-odd name"}, "--log=-odd name\n"},
      {"a required value may begin with -", {"--log", "-x"}, "--log=-x\n"},
      {"an option alone", {"--install"}, "--install=\n"},
      {"an optional value left out", {"--restore"}, "--restore=\n"},
      {"an optional value", {"--restore", "ids.bbs.~2~"}, "--restore=ids.bbs.~2~\n"},
      {"an optional value after =", {"--restore=3"}, "--restore=3\n"},
      {"a value missing", {"--log"}, "tool: option needs a value (FILE) '--log" + usage_error, 64},
      {"an empty value", {"--log="}, "tool: option needs a value (FILE) '--log" + usage_error, 64},
      {"a value to an option that takes none",
       {"--install=yes"},
       "tool: option takes no value '--install=yes" + usage_error,
       64},
      {"given twice", {"--log", "a", "--log", "b"}, "tool: option given twice '--log" + usage_error, 64},
      {"one that runs alone, with another",
       {"--install", "--log", "a"},
       "tool: option runs alone, without other options '--install" + usage_error,
       64},
      {"two that run alone",
       {"--restore", "--install"},
       "tool: option runs alone, without other options '--restore" + usage_error,
       64},
      {"not in the table", {"--purge"}, "tool: unknown argument '--purge" + usage_error, 64},
      {"a stray argument", {"--install", "now"}, "tool: unknown argument 'now" + usage_error, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome outcome = start_in_child(c.args, info);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(c.exit_code == 64 ? outcome.err : outcome.out, c.out);
  }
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
      // Closing comes last: open returns the lowest free number, so an open after close(1) would
      // fill the very gap this case needs.
      if (c.closed >= 0) close(c.closed);
      char* argv[] = {const_cast<char*>("tool"), nullptr};
      testsupport::run_to_stop_point([&] {
        // Were 0 or 2 still closed here, the next file opened would get that number, and text for
        // standard error could end up in it. The child then exits with 1 instead of kReturned.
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
    // Writing to a closed descriptor and to one open only for reading both fail with EBADF, hence
    // one message for both cases. With descriptor 2 closed nothing can reach the file, so its text
    // is not compared.
    if (c.exit_code == 5) {
      EXPECT_NE(text.find("write standard output: Bad file descriptor"), std::string::npos) << text;
    } else if (c.closed != 2) {
      EXPECT_EQ(text, "");
    }
  }
}

// The path is found once per process: a copy of this binary, in a directory
// whose path is longer than a title may be, runs this test again and writes
// what it found into the file named by IDSTOOLS_PROGRAM_PATH_OUT. The path
// is whole; the title's cut is the window's.
TEST(ProgramTest, ProgramPathIsTheWholePathOfTheExecutable) {
  // The variable tells the copy from the first process. The copy reports and returns here;
  // otherwise it would copy and run itself again.
  if (const char* report = std::getenv("IDSTOOLS_PROGRAM_PATH_OUT")) {
    std::ofstream(report) << process::program_path();
    return;
  }
  const std::string own = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(process::program_path(), own);

  testsupport::TempDir tmp;
  const fs::path dir = tmp / std::string(100, 'd');
  fs::create_directories(dir);
  const fs::path copy = dir / "program_test";
  fs::copy_file(own, copy);
  const fs::path report = tmp / "program_path";
  // Limits the copy to this one test; without the filter it would run the others too.
  const std::string filter = std::string("--gtest_filter=") +
                             testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                             testing::UnitTest::GetInstance()->current_test_info()->name();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("IDSTOOLS_PROGRAM_PATH_OUT", report.c_str(), 1);
    dup2(open("/dev/null", O_WRONLY), 1);
    // execl returns only on failure, so the 127 below means that the copy could not be run. The
    // null is cast because a variadic call does not convert it to a pointer.
    execl(copy.c_str(), copy.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The message shows the raw wait status, in which exit code 127 reads as 32512.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy did not run: " << status;
  // The path is resolved first, since the temporary directory may be reached through a symbolic
  // link while the kernel names the executable by its real path.
  const std::string full = fs::canonical(copy).string();
  ASSERT_GT(full.size(), 79u);
  const std::vector<unsigned char> found = testsupport::read_file(report);
  EXPECT_EQ(std::string(found.begin(), found.end()), full);
}

}  // namespace
