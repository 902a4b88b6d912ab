// rollview1, rollview2, rollview3: list one block of record numbers of the
// board's user file as a wide table of fixed-width columns, one line per
// record, then wait for a key.
//
// One source built three times; ROLLVIEW_PART (1, 2 or 3) picks the variant.

#include <cstdint>
#include <iterator>
#include <string>

#include "listing/listing_line.h"
#include "listing/variants.h"
#include "process/start.h"
#include "process/stop_point.h"
#include "runtime/io_status.h"
#include "runtime/record_file.h"
#include "runtime/run_error.h"
#include "userfile/record_io.h"
#include "userfile/user_record.h"
#include "window/key_table.h"
#include "window/text_window.h"

#ifndef ROLLVIEW_PART
#error "ROLLVIEW_PART must be 1, 2 or 3"
#endif

namespace {

constexpr listing::Variant kVariant = listing::kVariants[ROLLVIEW_PART - 1];

constexpr const char* kUserFilePath = "\\bbs\\ids.bbs";

// 136 columns, so that no listing line (131 to 134 characters before its
// carriage return) wraps: the window keeps every line of a block of 400.
constexpr int kScreenColumns = 136;
constexpr int kScreenRows = 402;

// The last block is the one that says so where the user file holds records
// that no listing shows.
constexpr bool kLastBlock = ROLLVIEW_PART == std::size(listing::kVariants);

// The program's one record buffer and its file.
userfile::UserRecord record_buffer;
runtime::RecordFile user_file(kUserFilePath, userfile::kRecordSize);

// The whole records the user file held when it was opened (0 where it
// could not be).
std::uint64_t records_held = 0;

// Reads the user file from the first record; lists the records from the
// block's first number up to (not including) its upper bound. Records before
// the block are read and passed over; records after it are not used (the
// read buffer of the file may hold some of them).
void run_listing() {
  std::int16_t record_number = 1;
  runtime::check_open(user_file.open_existing(runtime::FileMode::read_only));
  records_held = user_file.records_at_open();
  while (!userfile::at_end(user_file) && record_number < kVariant.upper_bound) {
    userfile::read_next_record(user_file, record_buffer);
    if (record_number >= kVariant.first_listed) {
      window::drain_events();
      const userfile::Text line = listing::build_listing_line(record_number, record_buffer);
      window::write_block(line.bytes());
    }
    ++record_number;
  }
  user_file.close();
}

// --help's lists of the window's keys while it lists, in its wait for a key
// and once it is inactive, from the key table that the window's help shows.
const std::string& keys_text() {
  static const std::string text =
      window::help_text(window::KeyState::running, window::RunningClose::new_window) + "\n" +
      window::help_text(window::KeyState::key_wait) + "\n" + window::help_text(window::KeyState::inactive);
  return text;
}

// The listing's steps.
void list_block(int argc, char** argv) {
  process::start_program(argc, argv,
                         {kVariant.program, listing::kHelp, runtime::Programs::listing, {}, keys_text()});

  window::set_auto_tracking(false);
  window::set_screen_size(kScreenColumns, kScreenRows);
  window::set_title(kVariant.title);
  // The event drain before every line takes a close without effect.
  window::set_running_close(window::RunningClose::new_window);

  run_listing();
  // "records 1200-1300 not listed": those past the last block's bound.
  const auto last_listed = static_cast<std::uint64_t>(kVariant.upper_bound - 1);
  if (kLastBlock && records_held > last_listed) {
    const std::string first = std::to_string(last_listed + 1);
    const std::string records =
        records_held == last_listed + 1 ? first : first + "-" + std::to_string(records_held);
    window::set_summary((records_held == last_listed + 1 ? "record " : "records ") + records + " not listed",
                        records + " not listed");
  }
  window::wait_for_key();

  window::finish();
}

// A listing whose reader went away (a pipe closed before the block was in
// it) ends with 255, as a stop signal would: it says why.
void say_when_stopped() {
  if (!window::delivery().reader_gone) return;
  runtime::print_error_line(
      runtime::program_name() +
      ": stopped: the reader of standard output went away before the whole listing reached it");
}

}  // namespace

int main(int argc, char** argv) { return process::run_program(argc, argv, {list_block, say_when_stopped}); }
