// acctsweep: purges the board's user file into a new user file.
//
// Reads x:\bbs\ids.bbs record by record, frees the slots that fail the purge
// tests (purge_rules.h), writes every record, freed or not, in the same order
// to x:\bbs\idsnew.bbs, and reports each freeing in its window. The user file
// itself is only read.

#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "purge/purge_rules.h"
#include "runtime/io_status.h"
#include "runtime/program.h"
#include "runtime/record_file.h"
#include "runtime/run_error.h"
#include "runtime/system_call.h"
#include "terminal/backends.h"
#include "terminal/program.h"
#include "terminal/signals.h"
#include "userfile/record_io.h"
#include "userfile/user_record.h"
#include "window/text_window.h"

namespace {

constexpr const char* kUserFilePath = "x:\\bbs\\ids.bbs";
constexpr const char* kNewUserFilePath = "x:\\bbs\\idsnew.bbs";
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 400;

constexpr const char* kHelp =
    "Usage: acctsweep [--help | --version]\n"
    "\n"
    "Purges the board's user file into a new user file and reports every slot\n"
    "it frees. Reads   x:\\bbs\\ids.bbs    (only read, never changed)\n"
    "      writes  x:\\bbs\\idsnew.bbs (created, or truncated and rewritten)\n"
    "\n"
    "A slot is freed (name and tag \"***\", level 0, placeholder address, city,\n"
    "code and phone) when its access level is 0 or 1; when, above level 1, two\n"
    "of phone, street address and city are placeholders; or when, at level 10\n"
    "or below, the last activity is in March to June (of any year).\n"
    "\n"
    "Drives: drive X is the directory named by the environment variable\n"
    "BBS_DRIVE_X (likewise for every letter); a path without a drive, or a drive\n"
    "whose variable is unset, is the current directory. Names are matched\n"
    "without regard to case (bbs\\ids.bbs finds BBS/IDS.BBS).\n"
    "\n"
    "In a terminal the report is shown in a window that keeps its latest 399\n"
    "lines; its caption row tells which rows are in view (\"rows 362-399/399\"),\n"
    "how many left the window (\"+213 earlier rows not kept\") and the key to\n"
    "press (\"Ctrl+C to stop\"). Arrows, PgUp, PgDn, Home, End and the mouse\n"
    "scroll it (a scroll bar's thumb drags); F1 shows the keys; Ctrl+Z suspends\n"
    "(fg resumes), Ctrl+L repaints; Ctrl+C stops the run (\"interrupted: new\n"
    "file incomplete\"). Once finished the window stays open, inactive, with the\n"
    "keys of a pager: j/k, Enter/e and y a row, Space/f and b a page, g/G top and\n"
    "bottom, Ctrl+D/Ctrl+U half a page, / and ? to search forward and backward\n"
    "(letters of any case, accented ones too; n and N the next and previous\n"
    "match, wrapping round), h the keys, and q, Esc, F10 or its close box to\n"
    "close (\"q to close\"); keys typed before it went inactive are dropped.\n"
    "When the output is not a terminal, every report line is written as a plain\n"
    "UTF-8 text line: acctsweep > purge.log keeps the whole report; so it is on\n"
    "a terminal whose TERM is unknown, unset or dumb, after one line saying so.\n"
    "\n"
    "Exit codes: 0 finished; 2 file not found; 3 path not found; 4 too many\n"
    "open files; 5 access denied (also a file that is not a regular file or is\n"
    "another user's symbolic link, or a new user file in use by another run);\n"
    "32 the user file changed while it was read; 100 partial record in the\n"
    "user file; 101 disk full; 29/30/31 write, read or other device fault; 203\n"
    "out of memory; 255 interrupted (Ctrl+C, window closed, SIGINT, SIGTERM,\n"
    "SIGHUP, reader gone); 64 bad command line.\n";

// The program's one record buffer and its two files.
userfile::UserRecord record_buffer;
runtime::RecordFile user_file(kUserFilePath, userfile::kRecordSize);
runtime::RecordFile new_user_file(kNewUserFilePath, userfile::kRecordSize);

// Purge report lines go to the window's standard text output.
class WindowReport final : public purge::ReportOutput {
 public:
  void write_line(std::initializer_list<std::span<const std::uint8_t>> pieces) override {
    window::write_line(pieces);
  }
};

// A purge that stops before its end (a signal, the window closed, the
// reader of the plain stream gone) leaves a new user file that holds only the
// records written so far. The window shows that in a terminal; in plain mode
// (on a terminal too, where no window could be set up) one line on standard
// error says it. The program's word after a stop, once the records are
// written out.
void say_if_incomplete() {
  if (!new_user_file.is_open()) return;
  if (!terminal::plain_stream_opened() && terminal::terminal_available()) return;
  runtime::print_error_line(runtime::program_name() + ": stopped before the end: the new user file " +
                            std::string(new_user_file.dos_path()) + " (" + new_user_file.host_path() +
                            ") is incomplete, " + std::to_string(new_user_file.records()) +
                            " records written");
}

// The stop signals held back for as long as it lives, an unwind included.
class StopSignalsHeld {
 public:
  StopSignalsHeld() { pthread_sigmask(SIG_BLOCK, &terminal::caught_signals(), &before_); }
  ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

  // Lets them through while `act` runs.
  template <typename Act>
  void let_through(Act act) {
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    act();
    pthread_sigmask(SIG_BLOCK, &terminal::caught_signals(), nullptr);
  }

 private:
  sigset_t before_;
};

// Writes the completion line. A stop signal that came in before it ends the
// run here, with 255 and without the line; one that comes in while it is
// written waits until it is, so that a run that shows the line ends with 0.
// Only a wait for room in a pipe that nobody reads lets it through: it ends
// the wait, and the run, with 255 and without the line.
void report_completion() {
  StopSignalsHeld held;
  // Acted on as at any event point: the run ends there.
  if (runtime::stop_pending()) held.let_through([] { window::key_pressed(); });
  window::write_line("Finished with update");
}

// The purge's steps.
void run_purge(int argc, char** argv) {
  runtime::start_program(argc, argv, {"acctsweep", kHelp});

  window::set_screen_size(kScreenColumns, kScreenRows);
  // The new user file holds only the records written when Ctrl+C stops the run.
  window::set_interrupt_note("interrupted: new file incomplete");

  // The user file is only read, so it is opened read-only, and before the
  // new user file is created: a user file that cannot be opened stops the
  // run with nothing created or truncated. The board may write it while the
  // purge runs: a lock it holds is waited for, and a change is seen at the
  // end. The new user file holds the same users' data, so it is made as
  // private as the user file.
  runtime::check_open(
      user_file.open_existing(runtime::FileMode::read_only, runtime::WriterGuard::lock_and_watch));
  runtime::check_open(new_user_file.create(user_file));

  WindowReport report;
  while (!userfile::at_end(user_file)) {
    userfile::read_next_record(user_file, record_buffer);
    purge::process_record(record_buffer, report);
    userfile::write_record(new_user_file, record_buffer);
  }

  // A user file that the board changed while it was read would give a new
  // file that tears or loses what the board wrote: that is an error, and the
  // new file is not committed. "Finished with update" means the new user
  // file is complete on disk.
  user_file.check_unchanged();
  new_user_file.commit();
  user_file.close();

  report_completion();
  window::finish();
}

}  // namespace

int main(int argc, char** argv) { return terminal::run_program(argc, argv, {run_purge, say_if_incomplete}); }
