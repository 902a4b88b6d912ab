// rollview1, rollview2, rollview3: list one block of record numbers of the
// board's user file as a wide table of fixed-width columns, one line per
// record, then wait for a key.
//
// One source built three times; ROLLVIEW_PART (1, 2 or 3) picks the variant.

#include <cstdint>

#include "listing/listing_line.h"
#include "listing/variants.h"
#include "process/start.h"
#include "process/stop_point.h"
#include "runtime/io_status.h"
#include "runtime/record_file.h"
#include "runtime/run_error.h"
#include "userfile/record_io.h"
#include "userfile/user_record.h"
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

// The program's one record buffer and its file.
userfile::UserRecord record_buffer;
runtime::RecordFile user_file(kUserFilePath, userfile::kRecordSize);

// Reads the user file from the first record; lists the records from the
// block's first number up to (not including) its upper bound. Records before
// the block are read and passed over; records after it are never read.
void run_listing() {
  std::int16_t record_number = 1;
  runtime::check_open(user_file.open_existing(runtime::FileMode::read_only));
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

// The listing's steps.
void list_block(int argc, char** argv) {
  process::start_program(argc, argv, {kVariant.program, listing::kHelp, runtime::Programs::listing});

  window::set_auto_tracking(false);
  window::set_screen_size(kScreenColumns, kScreenRows);
  window::set_title(kVariant.title);

  run_listing();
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
