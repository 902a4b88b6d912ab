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
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "process/start.h"
#include "process/stop_point.h"
#include "purge/install.h"
#include "purge/purge_rules.h"
#include "purge/report_ledger.h"
#include "purge/report_log.h"
#include "runtime/directory.h"
#include "runtime/io_status.h"
#include "runtime/record_file.h"
#include "runtime/run_error.h"
#include "userfile/record_io.h"
#include "userfile/user_record.h"
#include "window/key_table.h"
#include "window/text_window.h"

namespace {

constexpr const char* kBoardDirectory = "x:\\bbs";
constexpr const char* kUserFilePath = "x:\\bbs\\ids.bbs";
constexpr const char* kNewUserFilePath = "x:\\bbs\\idsnew.bbs";
constexpr int kScreenColumns = 80;
constexpr std::string_view kCompletionLine = "Finished with update";
constexpr int kScreenRows = 400;

constexpr const char* kHelp =
    "Purges the board's user file into a new user file and reports every slot\n"
    "it frees. Reads   x:\\bbs\\ids.bbs    (only read, never changed)\n"
    "      writes  x:\\bbs\\idsnew.bbs (created, or truncated and rewritten)\n"
    "The user file is not replaced: once the run has ended with 0, acctsweep\n"
    "--install puts the new user file in its place, keeping the user file as a\n"
    "numbered backup beside it (ids.bbs.~1~, ids.bbs.~2~, ...), and acctsweep\n"
    "--restore puts a backup back.\n"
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
    "whose variable is unset or empty, is the current directory. Names are\n"
    "matched without regard to case (bbs\\ids.bbs finds BBS/IDS.BBS).\n"
    "\n"
    "In a terminal the report is shown in a window that keeps its latest 399\n"
    "rows; its caption row tells which rows are in view (\"rows 362-399/399\"),\n"
    "how many left the window (\"+213 earlier rows not kept\") and the key to\n"
    "press (\"Ctrl+C or close box: stop\"). Ctrl+C stops the run (\"interrupted:\n"
    "new file incomplete\"). Once finished the window stays open, inactive (\"q\n"
    "to close\"); keys typed before it went inactive are dropped. F1 shows the\n"
    "keys of the moment; man idstools describes the window.\n"
    "When the output is not a terminal, every report line is written as a plain\n"
    "UTF-8 text line: acctsweep > purge.log keeps the whole report; so it is on\n"
    "a terminal whose TERM is unknown, unset, empty or dumb, after one line\n"
    "saying so, which is said again at the end where standard error is a\n"
    "terminal. A run-time error's report says what the new user file holds.\n"
    "\n"
    "The board may keep running: the user file is locked (a shared lock and a\n"
    "shared flock) only while a buffer of it is read, and a board that holds a\n"
    "write lock on it is waited for, with a line that says so. In a terminal a\n"
    "wait lasts until the lock is released (Ctrl+C ends it); without one (cron)\n"
    "one wait lasts 60 s at most. --wait SECONDS sets that limit (0: do not\n"
    "wait); past it the run ends with 33, nothing created or the new file\n"
    "incomplete.\n";

// The longest one wait for the board's lock on the user file may last where
// no terminal is at hand (cron, a service, nohup), unless --wait says
// otherwise: a board holds its lock for as long as a write takes, so a lock
// held that long is a board that hangs, and the next night's run must not
// queue up behind this one.
constexpr int kNoTerminalLockWaitSeconds = 60;

// The limit --wait gives (a whole number of seconds, 0 to 999999999), or
// none where it is not given; a value it cannot take is a bad command line.
std::optional<int> wait_given(const process::Options& options) {
  if (!options.given("--wait")) return std::nullopt;
  const std::string_view value = options.value("--wait");
  int seconds = 0;
  bool whole = !value.empty() && value.size() <= 9;
  for (const char c : value) {
    whole = whole && c >= '0' && c <= '9';
    if (whole) seconds = seconds * 10 + (c - '0');
  }
  if (!whole) {
    runtime::print_error_line("acctsweep: --wait takes a whole number of seconds, 0 to 999999999, not '" +
                              std::string(value) + "' (try --help)");
    runtime::terminate(runtime::kUsageError);
  }
  return seconds;
}

// A terminal is at hand where standard input, output or error is one: a
// sysop there sees the line that says the run waits and can end it.
bool terminal_at_hand() { return isatty(STDIN_FILENO) || isatty(STDOUT_FILENO) || isatty(STDERR_FILENO); }

constexpr process::Option kOptions[] = {
    {"--log", process::Option::Value::required, "FILE", false,
     "also writes the whole report to FILE as plain mode writes it, while the window shows it (FILE made as "
     "private as the user file)"},
    {"--install", process::Option::Value::none, "", true,
     "puts the new user file in place of the user file, once it is exactly the purge of the user file as it "
     "is now and no other program has the user file open or locked; the user file is kept as a numbered "
     "backup first"},
    {"--restore", process::Option::Value::optional, "BACKUP", true,
     "puts the newest backup (or BACKUP, its name or number) back in place of the user file, which is kept "
     "as a new backup first"},
    {"--backups", process::Option::Value::none, "", true,
     "lists the user file's backups with their records and times"},
    {"--wait", process::Option::Value::required, "SECONDS", false,
     "the longest one wait for the board's lock on the user file may last (0: do not wait); without it a "
     "wait lasts until the lock is released where a terminal is at hand, 60 s at most where none is"},
};

// --help's lists of the window's keys while the program runs and once it is
// inactive, from the key table that the window's help shows.
const std::string& keys_text() {
  static const std::string text = window::help_text(window::KeyState::running, window::RunningClose::stops) +
                                  "\n" + window::help_text(window::KeyState::inactive);
  return text;
}

// The program's two files, in the one board directory: resolved once, when
// the user file is opened, so that the new user file is made in the
// directory the user file was read from, whatever its path names by then.
// The records are worked on in place in the user file's read buffer and
// written to the new user file from there (the one buffer of the run).
runtime::Directory board_directory(kBoardDirectory);
runtime::RecordFile user_file(board_directory, kUserFilePath, userfile::kRecordSize);
runtime::RecordFile new_user_file(board_directory, kNewUserFilePath, userfile::kRecordSize);

// How far the purge came, for its word after a stop.
enum class Progress {
  copying,      // records still to read
  all_written,  // every record in the new file, which is not yet committed
  committed,    // the new file complete on disk; "Finished with update" to come
};
Progress progress = Progress::copying;
// The run came to its files (past --help and the check of standard
// output), and the new user file was created or emptied for it.
bool files_reached = false;
bool new_file_taken = false;

// The report's own file (--log), where one is asked for.
std::optional<purge::ReportLog> report_log;

// The slots the run freed: the records that got a report line.
std::uint64_t freed_slots = 0;

// The run the command line asked for: the purge, or a step after it.
enum class Run { purge, cycle };
Run run = Run::purge;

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
    if (report_log) report_log->write_line(pieces);
    const window::Delivery after = window::write_line(pieces);
    report_ledger.note(after.written, new_user_file.records(), after.delivered);
    wrote_ = true;
  }
  // Whether the record just processed got a report line.
  bool take_wrote() { return std::exchange(wrote_, false); }

 private:
  bool wrote_ = false;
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

// "1 record", "226 records"; and "its 1 record", "all 1300 records".
std::string records_text(std::uint64_t n, std::string_view kind = "") {
  std::string text = std::to_string(n) + " ";
  if (!kind.empty()) text += std::string(kind) + " ";
  return text + (n == 1 ? "record" : "records");
}
std::string all_records_text(std::uint64_t n) { return (n == 1 ? "its " : "all ") + records_text(n); }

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
                              " could not be cut back to the " + records_text(*covered) +
                              " whose report lines were delivered: " + std::strerror(err));
  }
}

// The program's word after a stop, in the window and in plain mode alike:
// one line on standard error that says what the new user file holds.
void say_when_stopped() {
  if (run == Run::cycle) {
    purge::say_when_stopped();
    return;
  }
  const std::string at_end = runtime::program_name() + ": stopped at the end: ";
  if (progress == Progress::committed) {
    runtime::print_error_line(at_end + new_file_named() + " is complete, " +
                              all_records_text(new_user_file.records()) +
                              " flushed to disk, but \"Finished with update\" was not reported");
    return;
  }
  if (!new_user_file.is_open()) {
    // In the wait for the board's lock, in the settle, or while the new
    // file was being opened (the log, where one was asked for, made then).
    const std::string named = "the new user file " + std::string(new_user_file.dos_path());
    runtime::print_error_line(
        runtime::program_name() +
        (report_log ? ": stopped before " + named + " was created or emptied: it was left as it was"
                    : ": stopped before anything was created: " + named + " was left as it was"));
    return;
  }
  const std::uint64_t records = new_user_file.records();
  if (progress == Progress::all_written && records == user_file.records()) {
    runtime::print_error_line(at_end + new_file_named() + " holds " + all_records_text(records) +
                              ", but was not flushed to disk");
    return;
  }
  runtime::print_error_line(runtime::program_name() + ": stopped before the end: " + new_file_named() +
                            " is incomplete, " + records_text(records) + " written");
}

// What the new user file holds, said with a run-time error's report (in its
// box, where it is named by its DOS name alone, and on standard error after
// it), once the records are written out: nothing of this run before it was
// emptied, else the whole records written, or all of them and whether they
// are on disk. Nothing for an error before the run came to its files.
std::string new_file_word(bool in_box) {
  if (!files_reached) return "";
  const std::string named =
      in_box ? "the new user file " + std::string(new_user_file.dos_path()) : new_file_named();
  if (progress == Progress::committed) {
    return named + " is complete, " + all_records_text(new_user_file.records()) +
           " flushed to disk, but \"Finished with update\" was not reported";
  }
  if (!new_file_taken) {
    return "the new user file " + std::string(new_user_file.dos_path()) +
           " was left as it was: this run wrote nothing to it";
  }
  const std::uint64_t records = new_user_file.records();
  if (progress == Progress::all_written && records == user_file.records()) {
    return named + " holds " + all_records_text(records) + ", but was not flushed to disk";
  }
  return named + " is incomplete, " + records_text(records, "whole") + " written";
}

// Writes the completion line. A stop signal that came in before it ends the
// run here, with 255 and without the line; one that comes in while it is
// written waits until it is, so that a run that shows the line ends with 0.
// Only a wait for room in a pipe that nobody reads, or a write to a terminal
// that does not read, lets it through: it ends the wait, and the run, with
// 255 and without the line.
void report_completion() {
  const window::StopSignalsHeld held;
  window::write_line(kCompletionLine);
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// "35 of 1300 slots freed".
std::string freed_note() {
  const std::uint64_t records = new_user_file.records();
  return std::to_string(freed_slots) + " of " + std::to_string(records) +
         (records == 1 ? " slot" : " slots") + " freed";
}

// The purge's steps.
void run_purge(int argc, char** argv) {
  const process::Options options = process::start_program(
      argc, argv, {"acctsweep", kHelp, runtime::Programs::purge, kOptions, keys_text()});
  const purge::CycleFiles files{board_directory, kUserFilePath, kNewUserFilePath};
  if (options.given("--install") || options.given("--restore") || options.given("--backups")) {
    run = Run::cycle;
    if (options.given("--install")) purge::install(files);
    if (options.given("--restore")) purge::restore(files, options.value("--restore"));
    if (options.given("--backups")) purge::list_backups(files);
    return;
  }
  files_reached = true;

  window::set_screen_size(kScreenColumns, kScreenRows);
  // The new user file holds only the records written when Ctrl+C stops the run.
  window::set_interrupt_note("interrupted: new file incomplete");

  // The user file is only read, so it is opened read-only, and before the
  // new user file is created: a user file that cannot be opened stops the
  // run with nothing created or truncated. The board may write it while the
  // purge runs: a lock it holds is waited for, and a change is seen at the
  // end. The new user file holds the same users' data, so it is made as
  // private as the user file; it writes the records from the user file's
  // buffer, where they are purged, and needs none of its own. The board is
  // held up by no wait of the purge's: the user file is locked only while
  // a buffer of it is read.
  const int wait_limit = wait_given(options).value_or(terminal_at_hand() ? runtime::LockWait::kUnbounded
                                                                         : kNoTerminalLockWaitSeconds);
  user_file.set_lock_wait({wait_limit, at_each_buffer, say_lock_wait});
  user_file.set_event_point(at_each_buffer);
  runtime::check_open(
      user_file.open_existing(runtime::FileMode::read_only, runtime::WriterGuard::lock_and_check));
  // The log holds the users' names as well, and is made before the new
  // user file: a log that cannot be made leaves that file as it was.
  if (options.given("--log")) {
    report_log.emplace(options.value("--log"), kScreenColumns);
    runtime::check_open(report_log->create(user_file));
  }
  runtime::check_open(new_user_file.create_writing_from(user_file));
  new_file_taken = true;

  WindowReport report;
  while (!userfile::at_end(user_file)) {
    const userfile::UserRecordRef record = userfile::read_record_in_place(user_file);
    purge::process_record(record, report);
    if (report.take_wrote()) ++freed_slots;
    userfile::write_record_in_place(new_user_file, record);
  }
  progress = Progress::all_written;

  // The report is delivered before the new file is committed: a stop while
  // it is (a reader that stopped reading) can still cut the new file back to
  // the records whose lines were delivered. A user file that the board
  // changed while it was read would give a new file that tears or loses
  // what the board wrote: that is an error, and the new file is not
  // committed. The check looks at the file's size and times and, for a
  // board's file (up to 65,535 records), reads it again against a digest of
  // what was read, with no watch to tear down (runtime/change_check.cpp says
  // why); the new file's write-back runs meanwhile. "Finished with update"
  // means the new user file is complete on disk.
  window::flush_stream();
  user_file.check_unchanged();
  new_user_file.commit();
  progress = Progress::committed;
  user_file.close();
  // The log's last line, and the log on disk, before the window's: the log
  // is the report kept.
  if (report_log) {
    report_log->write_line({as_bytes(kCompletionLine)});
    report_log->commit();
  }

  report_completion();
  window::set_summary(freed_note(),
                      std::to_string(freed_slots) + "/" + std::to_string(new_user_file.records()) + " freed");
  window::finish();
}

}  // namespace

int main(int argc, char** argv) {
  return process::run_program(argc, argv,
                              {run_purge, say_when_stopped, new_file_word, keep_what_was_reported});
}
