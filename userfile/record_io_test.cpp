/*
 * Checks the copying record operations end to end against real files in a temporary directory. The
 * fixture points drive x: at that directory, so a file written through the x: path can be compared
 * by its real path, and bytes placed there directly can be read back through the record calls. The
 * last test runs in a child process, because a partial record ends the program.
 */
#include "userfile/record_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/io_status.h"
#include "tests/support/record_builder.h"
#include "tests/support/stop_point.h"
#include "tests/support/temp_dir.h"

namespace userfile {
namespace {

using testsupport::RecordBuilder;

// A run-time error names the line that called the record operation.
const unsigned kReadCallLine = __LINE__ + 1;
void read_one(runtime::RecordFile& file, UserRecord& record) { read_next_record(file, record); }

class RecordIo : public testing::Test {
 protected:
  testsupport::TempDir dir_;
  // Declared after dir_ because members are initialised in order and this one takes its path;
  // destruction in reverse drops the setting before the directory goes.
  testsupport::ScopedEnv drive_{"BBS_DRIVE_X", dir_.path().c_str()};
};

TEST_F(RecordIo, RecordsComeBackByteForByteInFileOrder) {
  // The length bytes 255 and 99 exceed their fields' capacities of 14, and one name holds control
  // bytes, so any repair or conversion on the way would show.
  const std::vector<UserRecord> records = {
      RecordBuilder().user_name("FIRST").access_level(5).byte(28, 0x00).record(),
      RecordBuilder().user_name("SECOND").length_byte(kPhone, 255).length_byte(kTag, 99).record(),
      RecordBuilder().user_name("\r\x1b\xff").access_level(255).record(),
  };
  {
    runtime::RecordFile out("x:\\users.bbs", kRecordSize);
    ASSERT_TRUE(out.create().ok());
    for (const auto& r : records) write_record(out, r);
    out.close();
  }
  EXPECT_EQ(testsupport::read_file(dir_ / "users.bbs"), testsupport::user_file_bytes(records));

  runtime::RecordFile in("x:\\users.bbs", kRecordSize);
  ASSERT_TRUE(in.open_existing(runtime::FileMode::read_only).ok());
  std::vector<UserRecord> read_back;
  // The end is asked for before each read, since a read with fewer than 177 bytes left stops the
  // program.
  while (!at_end(in)) {
    UserRecord r;
    read_next_record(in, r);
    read_back.push_back(r);
  }
  in.close();
  ASSERT_EQ(read_back.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(read_back[i].bytes, records[i].bytes) << i;
}

TEST_F(RecordIo, EmptyFileIsAtEndBeforeTheFirstRead) {
  testsupport::write_file(dir_ / "users.bbs", {});
  runtime::RecordFile in("x:\\users.bbs", kRecordSize);
  ASSERT_TRUE(in.open_existing(runtime::FileMode::read_only).ok());
  EXPECT_TRUE(at_end(in));
  in.close();
}

TEST_F(RecordIo, PartialRecordStopsWithCode100AtTheCallersLine) {
  std::vector<unsigned char> bytes = RecordBuilder().user_name("WHOLE").bytes();
  // The file is 177 + 50 = 227 bytes: the first read succeeds, and the second finds only 50.
  bytes.insert(bytes.end(), 50, 'p');
  testsupport::write_file(dir_ / "users.bbs", bytes);

  // The report gives the line as four hex digits. The expected number is right only while read_one
  // stays on the line directly after the constant.
  char place[8];
  std::snprintf(place, sizeof place, "%04X", kReadCallLine);
  EXPECT_EXIT(testsupport::run_to_stop_point([&] {
                runtime::RecordFile in("x:\\users.bbs", kRecordSize);
                if (!in.open_existing(runtime::FileMode::read_only).ok()) std::exit(1);
                UserRecord r;
                read_one(in, r);
                // Ends the child with a code other than 100, so a wrong end-of-file answer fails
                // the test.
                if (at_end(in)) std::_Exit(1);
                read_one(in, r);
              }),
              testing::ExitedWithCode(100), std::string("Runtime error 100 at [0-9A-F]+:") + place + "\\.");
}

}  // namespace
}  // namespace userfile
