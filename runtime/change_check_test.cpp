// The change check through a record file opened with
// WriterGuard::lock_and_check: what a board that writes the file while it
// is read, or a moment before, leaves to be seen. Each board is a real
// second process (or, for the mapping, the test writing through one).

#include "runtime/change_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/record_file.h"
#include "tests/support/stop_point.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using runtime::RecordFile;
using ::testing::ExitedWithCode;
using testsupport::run_to_stop_point;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;

constexpr std::size_t kSize = 177;

std::vector<unsigned char> records(std::size_t count, unsigned seed) {
  std::vector<unsigned char> bytes(count * kSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + seed);
  return bytes;
}

void pause_ms(long ms) {
  timespec t = {ms / 1000, (ms % 1000) * 1'000'000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

class ChangeCheckTest : public ::testing::Test {
 protected:
  ChangeCheckTest() : drive_x_("BBS_DRIVE_X", tmp_.path().c_str()) {}
  fs::path file() const { return tmp_.path() / "ids.bbs"; }

  // A board of its own: a child process that runs `save` on the file, then
  // ends; waited for at the end of the test.
  template <typename Save>
  void board(Save save) {
    board_ = fork();
    ASSERT_GE(board_, 0);
    if (board_ == 0) {
      save(file());
      _exit(0);
    }
  }
  ~ChangeCheckTest() override {
    if (board_ > 0) waitpid(board_, nullptr, 0);
  }

  // Reads the whole file, records of `size` bytes, and checks it; the number
  // of records read, or the run's end (a death test's exit).
  static std::uint64_t read_and_check(std::size_t size = kSize) {
    RecordFile in("x:\\ids.bbs", size);
    if (!in.open_existing(runtime::FileMode::read_only, runtime::WriterGuard::lock_and_check).ok())
      std::exit(1);
    std::vector<std::uint8_t> r(size);
    while (!in.at_end()) in.read(r.data());
    in.check_unchanged();
    const std::uint64_t n = in.records();
    in.close();
    return n;
  }

  TempDir tmp_;
  ScopedEnv drive_x_;
  pid_t board_ = -1;
};

using ChangeCheckDeathTest = ChangeCheckTest;

// Through a shared mapping a write sets no time once the board's mapping
// has written each page (the first write to a page through a new mapping
// does): the bytes read are checked against the file read again, for a
// file of up to 65,535 records; a larger one is checked by its size and
// times only (records of one byte here, so that the limit is a small file).
TEST_F(ChangeCheckDeathTest, AWriteThroughAMappingIsSeenUpToTheLimit) {
  struct Case {
    std::size_t record_size, records;
    bool seen;
  };
  const Case cases[] = {
      {kSize, 2000, true},
      {1, runtime::kContentCheckedRecords, true},
      {1, runtime::kContentCheckedRecords + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records of " + std::to_string(c.record_size) + " bytes");
    const std::size_t size = c.records * c.record_size;
    std::vector<unsigned char> bytes = records(size / kSize + 1, 1);
    bytes.resize(size);
    write_file(file(), bytes);
    // The board maps the file and writes every page, then rests for longer
    // than the purge's settle; it writes a byte in the middle while the
    // file is read. (All in one process: a child of fork() would fault the
    // pages in afresh, and its first write to each would set the times.)
    const auto read_while_mapped_write = [&] {
      const int fd = ::open(file().c_str(), O_RDWR);
      auto* map = static_cast<unsigned char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
      if (map == MAP_FAILED) std::exit(2);
      for (std::size_t at = 0; at < size; at += 4096) map[at] = bytes[at];
      pause_ms(30);
      struct stat before {};
      ::fstat(fd, &before);
      RecordFile in("x:\\ids.bbs", c.record_size);
      if (!in.open_existing(runtime::FileMode::read_only, runtime::WriterGuard::lock_and_check).ok())
        std::exit(1);
      std::vector<std::uint8_t> r(c.record_size);
      in.read(r.data());
      map[size / 2] ^= 0xff;
      while (!in.at_end()) in.read(r.data());
      // Where the machine wrote the board's pages back meanwhile, its write
      // faulted a clean page and set the file's times: then the times see
      // it at any size, and the case beyond the limit shows nothing.
      struct stat after {};
      ::fstat(fd, &after);
      const bool times_moved =
          after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
          after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec;
      if (!c.seen && times_moved) std::exit(3);
      in.check_unchanged();
      in.close();
      munmap(map, size);
      ::close(fd);
    };
    if (c.seen) {
      EXPECT_EXIT(run_to_stop_point(read_while_mapped_write), ExitedWithCode(32),
                  "the user file changed while it was read\n$");
    } else {
      // Nothing seen: the run goes on to its end (0), unless the pages were
      // written back under it (3, see above).
      EXPECT_EXIT(
          run_to_stop_point([&] {
            read_while_mapped_write();
            std::exit(0);
          }),
          [](int status) {
            return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
          },
          "");
    }
  }
}

// A board that empties its file and writes it again a moment later (100
// ms): the purge that opens it in between waits and reads the whole file.
TEST_F(ChangeCheckTest, AFileJustEmptiedIsWaitedFor) {
  const auto full = records(300, 3);
  write_file(file(), full);
  ::truncate(file().c_str(), 0);
  board([&](const fs::path& path) {
    pause_ms(100);
    write_file(path, full);
  });
  EXPECT_EQ(300u, read_and_check());
}

// The board's save that the purge sees under way: the file was written a
// moment ago, so the purge settles; 5 ms into that the board empties it and
// writes 10 of its 300 records, and 200 ms later the rest. The board is the
// process's own timer (its handler writes, as a signal handler may), so that
// the purge has seen the whole file before the cut. The purge reads the
// whole file, not the 10 records.
int g_board_fd = -1;
const unsigned char* g_board_records = nullptr;
volatile sig_atomic_t g_board_step = 0;
void board_step(int) {
  if (g_board_step == 0) {
    if (ftruncate(g_board_fd, 0) != 0 || pwrite(g_board_fd, g_board_records, 10 * kSize, 0) < 0) _exit(3);
  } else if (g_board_step == 1) {
    if (pwrite(g_board_fd, g_board_records + 10 * kSize, 290 * kSize, 10 * kSize) < 0) _exit(3);
    const itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);  // the save is over
  }
  g_board_step = g_board_step + 1;
}

TEST_F(ChangeCheckTest, AFileSeenShorterIsWaitedFor) {
  const auto full = records(300, 5);
  write_file(file(), full);
  g_board_fd = ::open(file().c_str(), O_WRONLY);
  ASSERT_GE(g_board_fd, 0);
  g_board_records = full.data();
  g_board_step = 0;
  struct sigaction act = {};
  act.sa_handler = board_step;
  struct sigaction before;
  sigaction(SIGALRM, &act, &before);
  const itimerval timer = {{0, 200'000}, {0, 5'000}};
  setitimer(ITIMER_REAL, &timer, nullptr);
  const std::uint64_t read = read_and_check();
  const itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  ::close(g_board_fd);
  EXPECT_GE(g_board_step, 2) << "the board's save was over before the read";
  EXPECT_EQ(300u, read);
}

// A board that never stops writing: the file is not read, and the open
// says why.
TEST_F(ChangeCheckTest, AFileStillBeingWrittenIsRefusedWith32) {
  const auto full = records(100, 7);
  write_file(file(), full);
  board([&](const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    for (int i = 0; i < 2500; ++i) {  // every millisecond for some 2.5 s
      if (pwrite(fd, full.data(), kSize, 0) != static_cast<ssize_t>(kSize)) break;
      pause_ms(1);
    }
    ::close(fd);
  });
  pause_ms(5);
  RecordFile in("x:\\ids.bbs", kSize);
  const runtime::OpenStatus status =
      in.open_existing(runtime::FileMode::read_only, runtime::WriterGuard::lock_and_check);
  EXPECT_EQ(32, status.code());
  EXPECT_TRUE(testing::internal::RE::PartialMatch(
      runtime::describe(status.failure),
      "^open x:.ids\\.bbs \\(.*/ids\\.bbs\\): the user file changed while it was read: still being written "
      "after a wait of 1500 ms$"))
      << runtime::describe(status.failure);
  EXPECT_FALSE(in.is_open());
}

}  // namespace
