// acctsweep: purges the board's user file into a new user file.
//
// Reads x:\bbs\ids.bbs record by record, frees the slots that fail the purge
// tests (purge_rules.h), writes every record, freed or not, in the same order
// to x:\bbs\idsnew.bbs, and reports each freeing in its window. The user file
// itself is only read.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>

#include "process/start.h"
#include "process/stop_point.h"
#include "purge/purge_rules.h"
#include "purge/report_ledger.h"
#include "runtime/io_status.h"
#include "runtime/record_file.h"
#include "runtime/run_error.h"
#include "userfile/record_io.h"
#include "userfile/user_record.h"
#include "window/text_window.h"

namespace {

constexpr const char* kUserFilePath = "x:\\bbs\\ids.bbs";
constexpr const char* kNewUserFilePath = "x:\\bbs\\idsnew.bbs";
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 400;

constexpr const char* kHelp =
    "Purges the board's user file into a new user file and reports every slot\n"
    "it frees. Reads   x:\\bbs\\ids.bbs    (only read, never changed)\n"
    "      writes  x:\\bbs\\idsnew.bbs (created, or truncated and rewritten)\n"
    "The user file is not replaced: man acctsweep shows how to put the new user\n"
    "file in place once the run has ended with 0.\n"
    "\n"
    "A slot is freed (name and tag \"***\", level 0, placeholder address, city,\n"
    "code and phone) when its access level is 0 or 1; when, above level 1, two\n"
    "of phone, street address and city are placeholders (a phone that begins\n"
    "with \"(_\", an address or city that begins with \"NO\" and no letter after\n"
    "it); or when, at level 10 or below, the last activity is in March to June\n"
    "(of any year).\n"
    "\n"
    "Drives: drive X is the directory named by the environment variable\n"
    "BBS_DRIVE_X (likewise for every letter); a path without a drive, or a drive\n"
    "whose variable is unset, is the current directory. Names are matched\n"
    "without regard to case (bbs\\ids.bbs finds BBS/IDS.BBS).\n"
    "\n"
    "In a terminal the report is shown in a window that keeps its latest 399\n"
    "rows; its caption row tells which rows are in view (\"rows 362-399/399\"),\n"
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
    "a terminal whose TERM is unknown, unset, empty or dumb, after one line\n"
    "saying so.\n"
    "\n"
    "The board may keep running: the user file is locked (a shared lock and a\n"
    "shared flock) only while a buffer of it is read, and a board that holds a\n"
    "write lock on it is waited for, with a line that says so. In a terminal a\n"
    "wait lasts until the lock is released (Ctrl+C ends it); without one (cron)\n"
    "one wait lasts 60 s at most. --wait=SECONDS sets that limit (0: do not\n"
    "wait); past it the run ends with 33, nothing created or the new file\n"
    "incomplete.\n";

// The longest one wait for the board's lock on the user file may last where
// no terminal is at hand (cron, a service, nohup), unless --wait says
// otherwise: a board holds its lock for as long as a write takes, so a lock
// held that long is a board that hangs, and the next night's run must not
// queue up behind this one.
constexpr int kNoTerminalLockWaitSeconds = 60;
constexpr std::string_view kWaitValue = "a whole number of seconds, 0 to 999999999";
int lock_wait_seconds = -1;  // --wait, or -1 where it is not given

const char* take_wait(std::string_view value) {
  if (value.empty() || value.size() > 9) return kWaitValue.data();
  int seconds = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return kWaitValue.data();
    seconds = seconds * 10 + (c - '0');
  }
  lock_wait_seconds = seconds;
  return nullptr;
}

constexpr process::Option kOptions[] = {{"--wait", "SECONDS", take_wait}};

// A terminal is at hand where standard input, output or error is one: a
// sysop there sees the line that says the run waits and can end it.
bool terminal_at_hand() { return isatty(STDIN_FILENO) || isatty(STDOUT_FILENO) || isatty(STDERR_FILENO); }

// The program's two files. The records are worked on in place in the user
// file's read buffer and written to the new user file from there.
runtime::RecordFile user_file(kUserFilePath, userfile::kRecordSize);
runtime::RecordFile new_user_file(kNewUserFilePath, userfile::kRecordSize);

// How far the purge came, for its word after a stop.
enum class Progress {
  copying,      // records still to read
  all_written,  // every record in the new file, which is not yet committed
  committed,    // the new file complete on disk; "Finished with update" to come
};
Progress progress = Progress::copying;

// Which report lines the plain stream delivered, against the records they
// report (no cost in the terminal window, where nothing is written to a
// stream).
purge::ReportLedger report_ledger;

// Purge report lines go to the window's standard text output. A line is
// noted once written (the stream holds it, whole), with how far the stream
// had reached its reader then; one whose key test stops the run reports a
// record that is not written.
class WindowReport final : public purge::ReportOutput {
 public:
  void write_line(std::initializer_list<std::span<const std::uint8_t>> pieces) override {
    const window::Delivery after = window::write_line(pieces);
    report_ledger.note(after.written, new_user_file.records(), after.delivered);
  }
};

// The purge's event point at every buffer of the user file it reads, so
// that a stop (a stop signal, Ctrl+C, the close box, the reader gone) is
// acted on there too, not only after a report line, and the report lines
// gathered for a reader go out.
void at_each_buffer() { window::event_point(); }

// A wait for the board's lock that goes on mid-run is said on standard
// error where no window is drawn on standard output for the line to break
// into.
void say_lock_wait(const std::string& line) {
  if (!isatty(STDOUT_FILENO)) runtime::print_error_line(line);
}

std::string new_file_named() {
  return "the new user file " + std::string(new_user_file.dos_path()) + " (" + new_user_file.host_path() +
         ")";
}

// After a stop or a run-time error, once the records are written out and
// the terminal is given back (or the plain stream written out), before the
// word: a freed slot may not stay in the new user file without its report
// line. Where the plain stream did not deliver every line (a reader that
// stopped reading, standard output failing), the file is cut back to the
// records before the first record whose line was not delivered.
void keep_what_was_reported() {
  if (progress == Progress::committed || !new_user_file.is_open()) return;
  const auto covered = report_ledger.records_covered(window::delivery().delivered);
  if (!covered || *covered >= new_user_file.records()) return;
  if (const int err = new_user_file.cut_back(*covered)) {
    runtime::print_error_line(runtime::program_name() + ": " + new_file_named() +
                              " could not be cut back to the " + std::to_string(*covered) +
                              " records whose report lines were delivered: " + std::strerror(err));
  }
}

// The program's word after a stop, in the window and in plain mode alike:
// one line on standard error that says what the new user file holds.
void say_when_stopped() {
  const std::string at_end = runtime::program_name() + ": stopped at the end: ";
  if (progress == Progress::committed) {
    runtime::print_error_line(at_end + new_file_named() + " is complete, all " +
                              std::to_string(new_user_file.records()) +
                              " records flushed to disk, but \"Finished with update\" was not reported");
    return;
  }
  if (!new_user_file.is_open()) {
    // In the wait for the board's lock, in the settle, or while the new
    // file was being opened.
    runtime::print_error_line(runtime::program_name() +
                              ": stopped before anything was created: the new user file " +
                              std::string(new_user_file.dos_path()) + " was left as it was");
    return;
  }
  const std::uint64_t records = new_user_file.records();
  if (progress == Progress::all_written && records == user_file.records()) {
    runtime::print_error_line(at_end + new_file_named() + " holds all " + std::to_string(records) +
                              " records, but was not flushed to disk");
    return;
  }
  runtime::print_error_line(runtime::program_name() + ": stopped before the end: " + new_file_named() +
                            " is incomplete, " + std::to_string(records) + " records written");
}

// Writes the completion line. A stop signal that came in before it ends the
// run here, with 255 and without the line; one that comes in while it is
// written waits until it is, so that a run that shows the line ends with 0.
// Only a wait for room in a pipe that nobody reads, or a write to a terminal
// that does not read, lets it through: it ends the wait, and the run, with
// 255 and without the line.
void report_completion() {
  const window::StopSignalsHeld held;
  window::write_line("Finished with update");
}

// The purge's steps.
void run_purge(int argc, char** argv) {
  process::start_program(argc, argv, {"acctsweep", kHelp, runtime::Programs::purge, kOptions});

  window::set_screen_size(kScreenColumns, kScreenRows);
  // The new user file holds only the records written when Ctrl+C stops the run.
  window::set_interrupt_note("interrupted: new file incomplete");

  // The user file is only read, so it is opened read-only, and before the
  // new user file is created: a user file that cannot be opened stops the
  // run with nothing created or truncated. The board may write it while the
  // purge runs: a lock it holds is waited for, and a change is seen at the
  // end. The new user file holds the same users' data, so it is made as
  // private as the user file. The board is held up by no wait of the
  // purge's: the user file is locked only while a buffer of it is read.
  int wait_limit = lock_wait_seconds;
  if (wait_limit < 0)
    wait_limit = terminal_at_hand() ? runtime::LockWait::kUnbounded : kNoTerminalLockWaitSeconds;
  user_file.set_lock_wait({wait_limit, at_each_buffer, say_lock_wait});
  user_file.set_event_point(at_each_buffer);
  runtime::check_open(
      user_file.open_existing(runtime::FileMode::read_only, runtime::WriterGuard::lock_and_watch));
  runtime::check_open(new_user_file.create(user_file));

  WindowReport report;
  new_user_file.write_from(user_file);
  while (!userfile::at_end(user_file)) {
    const userfile::UserRecordRef record = userfile::read_record_in_place(user_file);
    purge::process_record(record, report);
    userfile::write_record_in_place(new_user_file, record);
  }
  progress = Progress::all_written;

  // The report is delivered before the new file is committed: a stop while
  // it is (a reader that stopped reading) can still cut the new file back to
  // the records whose lines were delivered. A user file that the board
  // changed while it was read would give a new file that tears or loses
  // what the board wrote: that is an error, and the new file is not
  // committed. "Finished with update" means the new user file is complete
  // on disk.
  window::flush_stream();
  user_file.check_unchanged();
  new_user_file.commit();
  progress = Progress::committed;
  user_file.close();

  report_completion();
  window::finish();
}

}  // namespace

int main(int argc, char** argv) {
  return process::run_program(argc, argv, {run_purge, say_when_stopped, keep_what_was_reported});
}
