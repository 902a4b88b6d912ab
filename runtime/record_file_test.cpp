#include "runtime/record_file.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "runtime/io_status.h"
#include "runtime/run_error.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using runtime::RecordFile;
using ::testing::ExitedWithCode;
using testsupport::read_file;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;

constexpr std::size_t kSize = 177;
constexpr std::size_t kRecordsPerBuffer = 65536 / kSize;  // 370
using Record = std::array<std::uint8_t, kSize>;

Record record(std::size_t n) {
  Record r;
  for (std::size_t i = 0; i < kSize; ++i) r[i] = static_cast<std::uint8_t>(n * 7 + i);
  return r;
}

std::vector<unsigned char> records(std::size_t count) {
  std::vector<unsigned char> bytes;
  for (std::size_t n = 0; n < count; ++n) {
    Record r = record(n);
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  return bytes;
}

// A tmpfs of a given size mounted for the test (root only); unmounted after.
class SmallTmpfs {
 public:
  SmallTmpfs(const fs::path& dir, const std::string& size) : dir_(dir), options_("size=" + size) {
    fs::create_directories(dir_);
    mounted_ = mount("tmpfs", dir_.c_str(), "tmpfs", 0, options_.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool make_read_only() {
    return mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options_.c_str()) == 0;
  }

 private:
  fs::path dir_;
  std::string options_;
  bool mounted_ = false;
};

// Drive X is the test's own directory.
class RecordFileTest : public ::testing::Test {
 protected:
  RecordFileTest() : drive_x_("BBS_DRIVE_X", tmp_.path().c_str()) {
    runtime::set_file_mode(runtime::FileMode::read_write);
    runtime::io_result();
  }
  ~RecordFileTest() override { runtime::set_file_mode(runtime::FileMode::read_write); }

  TempDir tmp_;
  ScopedEnv drive_x_;
};

using RecordFileDeathTest = RecordFileTest;

TEST_F(RecordFileTest, RecordsComeBackAsWritten) {
  const std::size_t count = 3 * kRecordsPerBuffer + 5;  // more than one buffer
  {
    RecordFile out("x:\\new.bbs", kSize);
    out.create();
    ASSERT_EQ(runtime::io_result(), 0);
    for (std::size_t n = 0; n < count; ++n) out.write(record(n).data());
    EXPECT_TRUE(out.at_end());
    out.close();
    EXPECT_FALSE(out.is_open());
  }
  EXPECT_EQ(read_file(tmp_ / "new.bbs"), records(count));

  RecordFile in("X:\\NEW.BBS", kSize);
  in.open_existing();
  ASSERT_EQ(runtime::io_result(), 0);
  EXPECT_EQ(in.host_path(), (tmp_ / "new.bbs").string());
  for (std::size_t n = 0; n < count; ++n) {
    SCOPED_TRACE(n);
    ASSERT_FALSE(in.at_end());
    Record r{};
    in.read(r.data());
    ASSERT_EQ(r, record(n));
  }
  EXPECT_TRUE(in.at_end());
  in.close();
}

TEST_F(RecordFileDeathTest, AFileCutAnywhereReadsWholeRecordsThenFailsWith100) {
  const std::size_t buffer = kRecordsPerBuffer * kSize;
  const std::size_t sizes[] = {0,
                               1,
                               kSize - 1,
                               kSize,
                               kSize + 1,
                               2 * kSize - 1,
                               2 * kSize,
                               2 * kSize + 1,
                               buffer - 1,
                               buffer,
                               buffer + 1,
                               buffer + kSize - 1,
                               buffer + kSize,
                               buffer + kSize + 1};
  const std::vector<unsigned char> all = records(kRecordsPerBuffer + 3);
  for (std::size_t size : sizes) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    write_file(tmp_ / "ids.bbs", std::vector<unsigned char>(all.begin(), all.begin() + size));
    RecordFile in("x:\\ids.bbs", kSize);
    in.open_existing();
    ASSERT_EQ(runtime::io_result(), 0);
    for (std::size_t n = 0; n < size / kSize; ++n) {
      ASSERT_FALSE(in.at_end());
      Record r{};
      in.read(r.data());
      ASSERT_EQ(r, record(n));
    }
    const std::size_t partial = size % kSize;
    if (partial == 0) {
      EXPECT_TRUE(in.at_end());
    } else {
      EXPECT_FALSE(in.at_end()) << "a partial record is still to be read";
      Record r{};
      EXPECT_EXIT(in.read(r.data()), ExitedWithCode(100),
                  "^Runtime error 100 at 0000:[0-9A-F]{4}\\.\nread x:.ids\\.bbs \\(.*/ids\\.bbs\\): "
                  "short record, " +
                      std::to_string(partial) + " of 177 bytes\n$");
    }
    in.close();
  }
}

TEST_F(RecordFileTest, AtEndSeesAFileThatGrew) {
  write_file(tmp_ / "ids.bbs", records(1));
  RecordFile in("x:\\ids.bbs", kSize);
  in.open_existing();
  ASSERT_EQ(runtime::io_result(), 0);
  Record r{};
  in.read(r.data());
  EXPECT_TRUE(in.at_end());
  write_file(tmp_ / "ids.bbs", records(2));
  EXPECT_FALSE(in.at_end());
  in.read(r.data());
  EXPECT_EQ(r, record(1));
  EXPECT_TRUE(in.at_end());
}

TEST_F(RecordFileTest, WritingAfterReadingReplacesTheNextRecord) {
  write_file(tmp_ / "ids.bbs", records(3));
  RecordFile file("x:\\ids.bbs", kSize);
  file.open_existing();
  ASSERT_EQ(runtime::io_result(), 0);
  Record r{};
  file.read(r.data());
  file.write(record(9).data());
  file.read(r.data());
  EXPECT_EQ(r, record(2));
  file.close();
  std::vector<unsigned char> expected = records(3);
  Record nine = record(9);
  std::copy(nine.begin(), nine.end(), expected.begin() + kSize);
  EXPECT_EQ(read_file(tmp_ / "ids.bbs"), expected);
}

TEST_F(RecordFileTest, OpenAndCreateFailuresLeaveTheDosNumber) {
  fs::create_directory(tmp_ / "bbs");
  write_file(tmp_ / "plain", {1});
  struct Case {
    const char* label;
    const char* dos;
    bool create;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {"missing file", "x:\\bbs\\ids.bbs", false, 2},
      {"missing directory", "x:\\nodir\\ids.bbs", false, 3},
      {"create in a missing directory", "x:\\nodir\\idsnew.bbs", true, 3},
      {"a file where a directory should be", "x:\\plain\\ids.bbs", false, 3},
      {"a directory opened as a file", "x:\\bbs", false, 5},
      {"a directory created as a file", "x:\\bbs", true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordFile file(c.dos, kSize);
    c.create ? file.create() : file.open_existing();
    EXPECT_EQ(runtime::io_result(), c.expected);
    EXPECT_EQ(runtime::io_result(), 0);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(runtime::last_io_failure().dos_path, c.dos);
  }
  EXPECT_FALSE(fs::exists(tmp_ / "nodir"));
}

TEST_F(RecordFileTest, CreateEmptiesAnExistingFile) {
  write_file(tmp_ / "idsnew.bbs", records(3));
  RecordFile out("x:\\IDSNEW.BBS", kSize);
  out.create();
  ASSERT_EQ(runtime::io_result(), 0);
  EXPECT_TRUE(out.at_end());
  out.write(record(7).data());
  out.commit();
  EXPECT_FALSE(out.is_open());
  const Record seven = record(7);
  EXPECT_EQ(read_file(tmp_ / "idsnew.bbs"), std::vector<unsigned char>(seven.begin(), seven.end()));
}

TEST_F(RecordFileTest, ALinkToAnOpenFileIsNotCreatedOver) {
  fs::create_directory(tmp_ / "bbs");
  write_file(tmp_ / "bbs/ids.bbs", records(4));
  fs::create_symlink("ids.bbs", tmp_ / "bbs/symlink.bbs");
  fs::create_hard_link(tmp_ / "bbs/ids.bbs", tmp_ / "bbs/hardlink.bbs");

  runtime::set_file_mode(runtime::FileMode::read_only);
  RecordFile user_file("x:\\bbs\\ids.bbs", kSize);
  user_file.open_existing();
  ASSERT_EQ(runtime::io_result(), 0);

  for (const char* dos : {"x:\\bbs\\symlink.bbs", "x:\\BBS\\HARDLINK.BBS", "x:\\bbs\\IDS.BBS"}) {
    SCOPED_TRACE(dos);
    RecordFile out(dos, kSize);
    out.create();
    EXPECT_EQ(runtime::io_result(), 5);
    EXPECT_FALSE(out.is_open());
    EXPECT_EQ(read_file(tmp_ / "bbs/ids.bbs"), records(4));
  }
  RecordFile other("x:\\bbs\\idsnew.bbs", kSize);
  other.create();
  EXPECT_EQ(runtime::io_result(), 0) << "a file of its own is created";

  Record r{};
  user_file.read(r.data());
  EXPECT_EQ(r, record(0));
}

TEST_F(RecordFileDeathTest, AReadOnlyFileOpensOnlyForReading) {
  const fs::path dir = tmp_ / "ro";
  std::unique_ptr<SmallTmpfs> tmpfs;
  if (geteuid() == 0) {
    // Permission bits do not stop root: a read-only filesystem does.
    tmpfs = std::make_unique<SmallTmpfs>(dir, "1m");
    if (!tmpfs->mounted()) GTEST_SKIP() << "root, and no tmpfs to make read-only";
  } else {
    fs::create_directory(dir);
  }
  write_file(dir / "ids.bbs", records(2));
  if (tmpfs) {
    ASSERT_TRUE(tmpfs->make_read_only());
  } else {
    fs::permissions(dir / "ids.bbs", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }

  RecordFile file("x:\\ro\\ids.bbs", kSize);
  file.open_existing();
  EXPECT_EQ(runtime::io_result(), 5) << "read and write";
  file.create();
  EXPECT_EQ(runtime::io_result(), 5) << "create";
  EXPECT_EQ(read_file(dir / "ids.bbs"), records(2));

  runtime::set_file_mode(runtime::FileMode::read_only);
  file.open_existing();
  ASSERT_EQ(runtime::io_result(), 0);
  Record r{};
  file.read(r.data());
  file.read(r.data());
  EXPECT_EQ(r, record(1));
  EXPECT_TRUE(file.at_end());
  EXPECT_EXIT(file.write(r.data()), ExitedWithCode(5),
              "^Runtime error 005 at 0000:[0-9A-F]{4}\\.\nwrite .*: the file is open for reading only\n$");
  file.close();
}

TEST_F(RecordFileDeathTest, AFullDeviceStopsWith101) {
  ScopedEnv drive_d("BBS_DRIVE_D", "/dev");
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "close");
    RecordFile out("d:\\full", kSize);
    out.create();
    ASSERT_EQ(runtime::io_result(), 0);
    out.write(record(0).data());
    EXPECT_EXIT(commit ? out.commit() : out.close(), ExitedWithCode(101),
                "^Runtime error 101 at 0000:[0-9A-F]{4}\\.\nwrite d:.full \\(/dev/full\\): "
                "No space left on device, 0 of 177 bytes stored");
  }
}

TEST_F(RecordFileDeathTest, AFullDiskKeepsOnlyWholeRecords) {
  SmallTmpfs tmpfs(tmp_ / "small", "64k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  // The first buffer (65490 bytes) fits in 64 KiB; the second stores 46 bytes
  // before the disk is full.
  EXPECT_EXIT(
      {
        RecordFile out("x:\\small\\idsnew.bbs", kSize);
        out.create();
        for (std::size_t n = 0; n < 3 * kRecordsPerBuffer; ++n) out.write(record(n).data());
        out.close();
      },
      ExitedWithCode(101), "^Runtime error 101 .*No space left on device");
  const std::vector<unsigned char> kept = read_file(tmp_ / "small/idsnew.bbs");
  EXPECT_EQ(kept.size() % kSize, 0u) << "a torn record was left";
  EXPECT_GT(kept.size(), 0u);
  EXPECT_EQ(kept, records(kept.size() / kSize));
}

// Every way the program can stop writes out the records still buffered.
TEST_F(RecordFileDeathTest, BufferedRecordsReachTheFileAtEveryStop) {
  struct Case {
    const char* label;
    void (*stop)();
    int exit_code;
  };
  const Case cases[] = {
      {"terminate", [] { runtime::terminate(255); }, 255},
      {"run-time error", [] { runtime::run_time_error(2, "elsewhere"); }, 2},
      {"exit without close", [] { std::exit(0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EXIT(
        {
          RecordFile out("x:\\idsnew.bbs", kSize);
          out.create();
          for (std::size_t n = 0; n < kRecordsPerBuffer + 5; ++n) out.write(record(n).data());
          c.stop();
        },
        ExitedWithCode(c.exit_code), "");
    EXPECT_EQ(read_file(tmp_ / "idsnew.bbs"), records(kRecordsPerBuffer + 5));
  }
}

TEST_F(RecordFileDeathTest, UsingAFileThatIsNotOpenIsAProgrammingError) {
  RecordFile file("x:\\ids.bbs", kSize);
  Record r{};
  EXPECT_DEATH(file.read(r.data()), "internal error: read from x:.ids\\.bbs, which is not open");
  EXPECT_DEATH(file.write(r.data()), "internal error: write to x:.ids\\.bbs, which is not open");
}

TEST_F(RecordFileTest, TheTableOfOpenFilesFillsWithCode4) {
  write_file(tmp_ / "ids.bbs", records(1));
  std::vector<std::unique_ptr<RecordFile>> files;
  std::uint16_t status = 0;
  while (status == 0 && files.size() < 100) {
    files.push_back(std::make_unique<RecordFile>("x:\\ids.bbs", kSize));
    files.back()->open_existing();
    status = runtime::io_result();
  }
  EXPECT_EQ(status, 4);
  EXPECT_GE(files.size(), 9u);
  files.clear();
  RecordFile again("x:\\ids.bbs", kSize);
  again.open_existing();
  EXPECT_EQ(runtime::io_result(), 0) << "closed files give their places back";
}

}  // namespace
