#pragma once
// The exit codes of the four programs, with their words and the programs
// that can give them: the one list from which each --help text takes its
// exit codes. The manual pages' EXIT STATUS sections and the README's table
// list exactly these codes for each program (a check in the test suite).

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/io_status.h"
#include "runtime/run_error.h"

namespace runtime {

// Which programs give a code: the purge (acctsweep), the listing
// (rollview1, rollview2, rollview3), or both.
enum class Programs : std::uint8_t { purge = 1, listing = 2, both = 3 };

constexpr bool gives(Programs entry, Programs program) {
  return (static_cast<unsigned>(entry) & static_cast<unsigned>(program)) != 0;
}

struct ExitCode {
  int code;  // as the shell's $? shows it
  Programs programs;
  std::string_view words;
};

// The exit code of a command line the program does not understand (not 2,
// which is DOS's "file not found").
inline constexpr int kUsageError = 64;

// In the order of the codes; a code has at most one entry for a program.
inline constexpr ExitCode kExitCodes[] = {
    {0, Programs::purge, "finished: the new user file is complete on disk"},
    {0, Programs::listing, "done: the block is listed (in a window, once a key was typed)"},
    {kFileNotFound, Programs::both, "file not found: the user file is missing"},
    {kPathNotFound, Programs::both,
     "path not found: a directory on the way is missing, or the working directory was removed"},
    {kTooManyOpenFiles, Programs::both, "too many open files"},
    {kAccessDenied, Programs::purge,
     "access denied; also a file that is not a regular file or is another user's symbolic link, a new "
     "user file in use by another run or held with flock by another program, or that would be the user "
     "file itself, standard output closed"},
    {kAccessDenied, Programs::listing,
     "access denied; also a user file that is not a regular file or is another user's symbolic link, "
     "standard output closed"},
    {kWriteFault, Programs::purge, "write fault: an I/O error writing the new user file or standard output"},
    {kWriteFault, Programs::listing, "write fault: an I/O error writing standard output"},
    {kReadFault, Programs::both,
     "read fault: an I/O error reading, also reading a directory to look a name up"},
    {kGeneralFailure, Programs::both, "other system error"},
    {kSharingViolation, Programs::purge, "the user file changed while it was read"},
    {kLockViolation, Programs::purge,
     "lock violation: another program kept the user file locked for longer than the run may wait "
     "(--wait=SECONDS; without a terminal 60 s by default)"},
    {kUsageError, Programs::purge, "bad command line: only --wait=SECONDS, --help and --version are taken"},
    {kUsageError, Programs::listing, "bad command line: only --help and --version are taken"},
    {kShortRead, Programs::purge, "a partial record at the end of the user file"},
    {kShortRead, Programs::listing, "a partial record within or before the block"},
    {kShortWrite, Programs::purge,
     "disk full (or quota, or a file size limit) writing the new user file or standard output"},
    {kShortWrite, Programs::listing, "disk full (or quota, or a file size limit) writing standard output"},
    {kOutOfMemory, Programs::both, "out of memory"},
    {kStopExitCode, Programs::purge,
     "stopped: Ctrl+C or Ctrl+\\ in the window, its close box, SIGINT, SIGTERM, SIGHUP, SIGQUIT, "
     "the reader of standard output gone, a terminal that stopped reading given up"},
    {kStopExitCode, Programs::listing,
     "stopped: Ctrl+C or Ctrl+\\ in the window, SIGINT, SIGTERM, SIGHUP, SIGQUIT, the reader of "
     "standard output gone, a terminal that stopped reading given up; in a window SIGTERM and the "
     "close box only in the key wait (while it lists, they open a new window and the listing goes on)"},
};

// The exit codes of `program` for its --help text: "Exit codes:", then one
// code a line with its words, wrapped to 79 columns.
std::string exit_codes_help(Programs program);

}  // namespace runtime
