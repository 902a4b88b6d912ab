#pragma once
// The exit codes of the four programs, with their words and the programs
// that can give them: the one list from which each --help text takes its
// exit codes. The manual pages' EXIT STATUS sections and the README's table
// give each program exactly these codes with these words (a check in the
// test suite compares them).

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
    {kFileNotFound, Programs::purge,
     "file not found: the user file is missing; --install: no new user file to install; --restore: no "
     "backup to restore"},
    {kFileNotFound, Programs::listing, "file not found: the user file is missing"},
    {kPathNotFound, Programs::both,
     "path not found: a directory on the way is missing, or the working directory was removed"},
    {kTooManyOpenFiles, Programs::both, "too many open files"},
    {kAccessDenied, Programs::purge,
     "access denied; also a file that is not a regular file, another user's symbolic link for a file or a "
     "directory on the way, a new user file in use by another run or held with flock, with a second name, "
     "or the user file itself, standard output closed"},
    {kAccessDenied, Programs::listing,
     "access denied; also a user file that is not a regular file, another user's symbolic link in the "
     "place of the user file or of a directory on the way, standard output closed"},
    {kInvalidData, Programs::purge,
     "invalid data: --install: the new user file is not the purge of the user file as it is now (run "
     "the purge again)"},
    {kWriteFault, Programs::purge, "write fault: an I/O error writing the new user file or standard output"},
    {kWriteFault, Programs::listing, "write fault: an I/O error writing standard output"},
    {kReadFault, Programs::both,
     "read fault: an I/O error reading, also reading a directory to look a name up"},
    {kGeneralFailure, Programs::both, "other system error"},
    {kSharingViolation, Programs::purge,
     "sharing violation: the user file changed while it was read; --install, --restore: the user file "
     "is open in another program or locked (the board may be running)"},
    {kLockViolation, Programs::purge,
     "lock violation: another program kept the user file locked longer than --wait allows (60 s by "
     "default without a terminal)"},
    {kUsageError, Programs::purge,
     "bad command line: an unknown argument, an option given twice, without its value or with a wrong "
     "one, or one that runs alone given with another"},
    {kUsageError, Programs::listing, "bad command line: only --help and --version are taken"},
    {kShortRead, Programs::purge,
     "the user file ends in a partial record (its size is not a multiple of 177); the new user file holds "
     "the whole records before it"},
    {kShortRead, Programs::listing,
     "a partial record within or before the block (the user file's size is not a multiple of 177)"},
    {kShortWrite, Programs::purge,
     "disk full (or quota, or a file size limit) writing the new user file or standard output, or no room "
     "for the new user file"},
    {kShortWrite, Programs::listing, "disk full (or quota, or a file size limit) writing standard output"},
    {kOutOfMemory, Programs::both,
     "out of memory: any allocation that fails, the window's screen, the terminal library's set-up (the "
     "terminal is given back first)"},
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
