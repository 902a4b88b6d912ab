#include "runtime/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/io_status.h"
#include "runtime/run_error.h"
#include "runtime/signal_state.h"
#include "tests/support/stop_point.h"
#include "tests/support/temp_dir.h"

// The waits of the record files seen from inside: their nanosleep is this
// binary's own (the linker binds the library's calls to it), which runs
// g_during_wait, once, at the start of a wait, as another program's write
// that lands while the open waits, and then sleeps as asked.
std::function<void()> g_during_wait;

extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
  if (g_during_wait) std::exchange(g_during_wait, nullptr)();
  const int err = clock_nanosleep(CLOCK_REALTIME, 0, request, remaining);
  if (err == 0) return 0;
  errno = err;
  return -1;
}

// Record buffers allocated from the heap: the arrays of a buffer's size that
// this binary's new[] hands out (delete[] goes with it).
std::size_t g_buffers_allocated = 0;

void* operator new[](std::size_t size) {
  if (size >= runtime::kRecordBufferBytes) ++g_buffers_allocated;
  return ::operator new(size);
}
void operator delete[](void* array) noexcept { ::operator delete(array); }
void operator delete[](void* array, std::size_t) noexcept { ::operator delete(array); }

namespace {

namespace fs = std::filesystem;
using runtime::RecordFile;
using ::testing::ExitedWithCode;
using testsupport::read_file;
using testsupport::run_to_stop_point;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;

constexpr std::size_t kSize = 177;
constexpr std::size_t kRecordsPerBuffer = runtime::records_per_buffer(kSize);  // 5925, 1,048,725 bytes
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
  RecordFileTest() : drive_x_("BBS_DRIVE_X", tmp_.path().c_str()) {}

  TempDir tmp_;
  ScopedEnv drive_x_;
};

using RecordFileDeathTest = RecordFileTest;

TEST_F(RecordFileTest, RecordsComeBackAsWritten) {
  const std::size_t count = 3 * kRecordsPerBuffer + 5;  // more than one buffer
  {
    RecordFile out("x:\\new.bbs", kSize);
    ASSERT_TRUE(out.create().ok());
    for (std::size_t n = 0; n < count; ++n) out.write(record(n).data());
    EXPECT_TRUE(out.at_end());
    out.close();
    EXPECT_FALSE(out.is_open());
  }
  EXPECT_EQ(read_file(tmp_ / "new.bbs"), records(count));

  RecordFile in("X:\\NEW.BBS", kSize);
  ASSERT_TRUE(in.open_existing(runtime::FileMode::read_only).ok());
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

// One file's buffer is the program's static block, any other's from the
// heap: files open at once never share one, and the block is taken again
// once its file is gone. A copy through read() and write() of more than a
// buffer would mix records that did.
TEST_F(RecordFileTest, FilesOpenAtOnceHaveBuffersOfTheirOwn) {
  const std::size_t count = 2 * kRecordsPerBuffer + 3;
  write_file(tmp_ / "ids.bbs", records(count));
  for (const bool new_file_first : {false, true, false}) {
    SCOPED_TRACE(new_file_first ? "the new file opened first" : "the user file opened first");
    RecordFile in("x:\\ids.bbs", kSize);
    RecordFile out("x:\\idsnew.bbs", kSize);
    if (new_file_first) {
      ASSERT_TRUE(out.create().ok());
      ASSERT_TRUE(in.open_existing(runtime::FileMode::read_only).ok());
    } else {
      ASSERT_TRUE(in.open_existing(runtime::FileMode::read_only).ok());
      ASSERT_TRUE(out.create().ok());
    }
    Record r{};
    while (!in.at_end()) {
      in.read(r.data());
      out.write(r.data());
    }
    out.close();
    in.close();
    EXPECT_EQ(read_file(tmp_ / "idsnew.bbs"), records(count));
  }
}

// The program's end cuts a new file back to the records whose report lines
// were delivered: buffered records are written out first, the file keeps its
// first records whole, and writing goes on after them.
TEST_F(RecordFileTest, CutBackKeepsTheFirstRecords) {
  struct Case {
    const char* label;
    std::size_t written;
    std::size_t cut_to;
    std::size_t kept;
  };
  const Case cases[] = {
      {"within the buffer", 10, 4, 4},
      {"past written-out buffers", 2 * kRecordsPerBuffer + 7, kRecordsPerBuffer + 1, kRecordsPerBuffer + 1},
      {"to nothing", 5, 0, 0},
      {"to more than it holds", 5, 9, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordFile out("x:\\new.bbs", kSize);
    ASSERT_TRUE(out.create().ok());
    for (std::size_t n = 0; n < c.written; ++n) out.write(record(n).data());
    EXPECT_EQ(out.cut_back(c.cut_to), 0);
    EXPECT_EQ(out.records(), c.kept);
    EXPECT_EQ(read_file(tmp_ / "new.bbs"), records(c.kept));
    out.write(record(c.kept).data());
    out.close();
    EXPECT_EQ(read_file(tmp_ / "new.bbs"), records(c.kept + 1));
  }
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
    write_file(tmp_ / "ids.bbs",
               std::vector<unsigned char>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size)));
    RecordFile in("x:\\ids.bbs", kSize);
    ASSERT_TRUE(in.open_existing(runtime::FileMode::read_only).ok());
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
      EXPECT_EXIT(run_to_stop_point([&] { in.read(r.data()); }), ExitedWithCode(100),
                  "^Runtime error 100 at 0000:[0-9A-F]{4}\\.\nread x:.ids\\.bbs \\(.*/ids\\.bbs\\): "
                  "short record, " +
                      std::to_string(partial) + " of 177 bytes\n$");
    }
    in.close();
  }
}

void append_file(const fs::path& file, const std::vector<unsigned char>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The board appends a record and a half while the file is read: the read
// ends where the file ended when it was opened, without a short record.
TEST_F(RecordFileDeathTest, TheSizeAtOpenBoundsTheRead) {
  write_file(tmp_ / "ids.bbs", records(2));
  RecordFile in("x:\\ids.bbs", kSize);
  ASSERT_TRUE(in.open_existing(runtime::FileMode::read_only, runtime::WriterGuard::lock_and_check).ok());
  Record r{};
  in.read(r.data());
  in.check_unchanged();
  std::vector<unsigned char> more = records(4);
  append_file(tmp_ / "ids.bbs", std::vector<unsigned char>(more.begin() + 2 * kSize, more.end() - 100));
  ASSERT_FALSE(in.at_end());
  in.read(r.data());
  EXPECT_EQ(r, record(1));
  EXPECT_TRUE(in.at_end()) << "the records appended since the open are not read";
  EXPECT_EXIT(run_to_stop_point([&] { in.check_unchanged(); }), ExitedWithCode(32),
              "^Runtime error 032 at 0000:[0-9A-F]{4}\\.\nread x:.ids\\.bbs \\(.*/ids\\.bbs\\): "
              "the user file changed while it was read\n$");
}

// A board that rewrites its user file without a lock writes it in steps. A
// file written a moment before the open is read once it has stayed as it
// is for a while: the board's next step, which lands while the open waits,
// is read with the first, not seen at the end as a change (32). An open
// that did not wait would read the file before that step. The machine may
// take longer than that while between the write and the open (a loaded
// machine): the file is written again for a new open then.
TEST_F(RecordFileTest, AFileWrittenAMomentBeforeIsReadOnceItHasSettled) {
  const std::vector<unsigned char> all = records(5);
  bool waited = false;
  for (int attempt = 0; attempt < 10 && !waited; ++attempt) {
    write_file(tmp_ / "ids.bbs", std::vector<unsigned char>(all.begin(), all.begin() + 3 * kSize));
    g_during_wait = [&] {
      waited = true;
      append_file(tmp_ / "ids.bbs", std::vector<unsigned char>(all.begin() + 3 * kSize, all.end()));
    };
    RecordFile in("x:\\ids.bbs", kSize);
    const runtime::OpenStatus status =
        in.open_existing(runtime::FileMode::read_only, runtime::WriterGuard::lock_and_check);
    g_during_wait = nullptr;
    ASSERT_TRUE(status.ok()) << runtime::describe(status.failure);
    if (!waited) continue;
    std::size_t count = 0;
    Record r{};
    while (!in.at_end()) {
      in.read(r.data());
      EXPECT_EQ(r, record(count));
      ++count;
    }
    EXPECT_EQ(count, 5u) << "the records written during the wait are read";
    EXPECT_NO_THROW(in.check_unchanged()) << "the write during the wait is no change";
  }
  EXPECT_TRUE(waited) << "a file written a moment before the open was read without waiting";
}

// Every kind of change another program makes while the file is read is seen
// before the new file is committed, guarded (lock_and_check) or not; a file
// cut short under the read is a change, not a short record.
TEST_F(RecordFileDeathTest, AFileChangedWhileReadStopsWith32) {
  const std::size_t count = kRecordsPerBuffer + 3;  // more than one buffer
  struct Case {
    const char* label;
    void (*change)(const fs::path& file);
  };
  const Case cases[] = {
      {"a record rewritten in place",
       [](const fs::path& file) {
         const int fd = ::open(file.c_str(), O_WRONLY);
         const Record other = record(99);
         ASSERT_EQ(pwrite(fd, other.data(), kSize, 23 * kSize), static_cast<ssize_t>(kSize));
         ::close(fd);
       }},
      {"a record appended", [](const fs::path& file) { append_file(file, records(1)); }},
      {"the file rewritten whole",
       [](const fs::path& file) { write_file(file, records(kRecordsPerBuffer + 3)); }},
      {"its mode changed", [](const fs::path& file) { fs::permissions(file, fs::perms::owner_read); }},
  };
  for (runtime::WriterGuard guard : {runtime::WriterGuard::none, runtime::WriterGuard::lock_and_check}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (guard == runtime::WriterGuard::none ? "" : ", guarded"));
      // A new file each time: the case before may have left it read-only.
      fs::remove(tmp_ / "ids.bbs");
      write_file(tmp_ / "ids.bbs", records(count));
      EXPECT_EXIT(run_to_stop_point([&] {
                    RecordFile in("x:\\ids.bbs", kSize);
                    if (!in.open_existing(runtime::FileMode::read_only, guard).ok()) std::exit(1);
                    Record r{};
                    in.read(r.data());
                    c.change(tmp_ / "ids.bbs");
                    while (!in.at_end()) in.read(r.data());
                    in.check_unchanged();
                  }),
                  ExitedWithCode(32), "the user file changed while it was read\n$");
    }
    fs::remove(tmp_ / "ids.bbs");
    write_file(tmp_ / "ids.bbs", records(count));
    EXPECT_EXIT(run_to_stop_point([&] {
                  RecordFile in("x:\\ids.bbs", kSize);
                  if (!in.open_existing(runtime::FileMode::read_only, guard).ok()) std::exit(1);
                  Record r{};
                  in.read(r.data());  // the first buffer, 5925 records
                  ::truncate((tmp_ / "ids.bbs").c_str(), static_cast<off_t>(kRecordsPerBuffer * kSize + 50));
                  while (!in.at_end()) in.read(r.data());
                }),
                ExitedWithCode(32), "the user file changed while it was read\n$");
  }
}

TEST_F(RecordFileTest, OpenAndCreateFailuresReturnTheDosNumber) {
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
    const runtime::OpenStatus status =
        c.create ? file.create() : file.open_existing(runtime::FileMode::read_write);
    EXPECT_EQ(status.code(), c.expected);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(status.failure.dos_path, c.dos);
  }
  EXPECT_FALSE(fs::exists(tmp_ / "nodir"));
}

TEST_F(RecordFileTest, CreateEmptiesAnExistingFile) {
  write_file(tmp_ / "idsnew.bbs", records(3));
  RecordFile out("x:\\IDSNEW.BBS", kSize);
  ASSERT_TRUE(out.create().ok());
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

  RecordFile user_file("x:\\bbs\\ids.bbs", kSize);
  ASSERT_TRUE(user_file.open_existing(runtime::FileMode::read_only).ok());

  for (const char* dos : {"x:\\bbs\\symlink.bbs", "x:\\BBS\\HARDLINK.BBS", "x:\\bbs\\IDS.BBS"}) {
    SCOPED_TRACE(dos);
    RecordFile out(dos, kSize);
    EXPECT_EQ(out.create().code(), 5);
    EXPECT_FALSE(out.is_open());
    EXPECT_EQ(read_file(tmp_ / "bbs/ids.bbs"), records(4));
  }
  RecordFile other("x:\\bbs\\idsnew.bbs", kSize);
  EXPECT_TRUE(other.create().ok()) << "a file of its own is created";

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
    if (!tmpfs->mounted())
      GTEST_SKIP() << "run as root, which permission bits do not stop, and no tmpfs can be mounted here";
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
  EXPECT_EQ(file.open_existing(runtime::FileMode::read_write).code(), 5) << "read and write";
  EXPECT_EQ(file.create().code(), 5) << "create";
  EXPECT_EQ(read_file(dir / "ids.bbs"), records(2));

  ASSERT_TRUE(file.open_existing(runtime::FileMode::read_only).ok());
  Record r{};
  file.read(r.data());
  file.read(r.data());
  EXPECT_EQ(r, record(1));
  EXPECT_TRUE(file.at_end());
  EXPECT_EXIT(run_to_stop_point([&] { file.write(r.data()); }), ExitedWithCode(5),
              "^Runtime error 005 at 0000:[0-9A-F]{4}\\.\nwrite .*: the file is open for reading only\n$");
  file.close();
}

// A file that may not grow (a file size limit; the programs ignore SIGXFSZ
// so that the write fails instead of killing them mid-record).
TEST_F(RecordFileDeathTest, AFileThatCannotGrowStopsWith101) {
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "close");
    EXPECT_EXIT(run_to_stop_point([&] {
                  std::signal(SIGXFSZ, SIG_IGN);
                  RecordFile out("x:\\idsnew.bbs", kSize);
                  if (!out.create().ok()) std::exit(1);
                  // Room for two records and a part of the third (and for the report,
                  // which the test reads from a file of its own).
                  rlimit limit = {};
                  limit.rlim_cur = limit.rlim_max = 2 * kSize + 50;
                  setrlimit(RLIMIT_FSIZE, &limit);
                  for (std::size_t n = 0; n < 3; ++n) out.write(record(n).data());
                  commit ? out.commit() : out.close();
                }),
                ExitedWithCode(101),
                "^Runtime error 101 at 0000:[0-9A-F]{4}\\.\nwrite x:.idsnew\\.bbs \\(.*/idsnew\\.bbs\\): "
                "File too large, 404 of 531 bytes stored, whole up to record 2\n$");
    EXPECT_EQ(read_file(tmp_ / "idsnew.bbs"), records(2));
  }
}

// A pipe, a device or a file the kernel makes up has no records, whatever
// its size says: refused before anything is created, truncated or blocked on.
TEST_F(RecordFileTest, OnlyRegularFilesAreRecordFiles) {
  ASSERT_EQ(mkfifo((tmp_ / "fifo").c_str(), 0600), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (tmp_ / "socket").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("/dev/urandom", tmp_ / "random");
  ScopedEnv drive_d("BBS_DRIVE_D", "/dev");
  ScopedEnv drive_p("BBS_DRIVE_P", "/proc/self");
  ScopedEnv drive_s("BBS_DRIVE_S", "/sys/kernel");
  struct Case {
    const char* dos;
    bool create;
  };
  const Case cases[] = {
      {"x:\\fifo", false},   {"x:\\fifo", true},     {"x:\\random", false},        {"d:\\zero", false},
      {"x:\\socket", false}, {"x:\\socket", true},   {"d:\\full", true},           {"d:\\null", true},
      {"p:\\status", false}, {"p:\\environ", false}, {"s:\\uevent_seqnum", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dos) + (c.create ? " created" : " opened"));
    RecordFile file(c.dos, kSize);
    const runtime::OpenStatus status =
        c.create ? file.create() : file.open_existing(runtime::FileMode::read_only);
    EXPECT_EQ(status.code(), 5);
    EXPECT_EQ(status.failure.detail, "not a regular file");
    EXPECT_FALSE(file.is_open());
  }
  EXPECT_TRUE(fs::is_fifo(tmp_ / "fifo"));
  EXPECT_TRUE(fs::is_socket(tmp_ / "socket"));
  ::close(listener);
}

// A second run that finds the new file locked leaves it alone; the lock is
// taken before the file is emptied.
TEST_F(RecordFileTest, AFileLockedByAnotherRunIsNotCreatedOver) {
  write_file(tmp_ / "idsnew.bbs", records(3));
  const int other_run = ::open((tmp_ / "idsnew.bbs").c_str(), O_RDWR);
  ASSERT_GE(other_run, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(other_run, F_OFD_SETLK, &lock), 0);

  RecordFile out("x:\\idsnew.bbs", kSize);
  const runtime::OpenStatus status = out.create();
  EXPECT_EQ(status.code(), 5);
  EXPECT_EQ(runtime::describe(status.failure),
            "create x:\\idsnew.bbs (" + (tmp_ / "idsnew.bbs").string() + "): in use by another run");
  EXPECT_EQ(read_file(tmp_ / "idsnew.bbs"), records(3));

  ::close(other_run);
  ASSERT_TRUE(out.create().ok()) << "free again once the other run has closed it";
  EXPECT_EQ(fs::file_size(tmp_ / "idsnew.bbs"), 0u);
}

// flock(1) in a sysop's script holds the new file: refused alike, and the
// report says who holds it.
TEST_F(RecordFileTest, AFileUnderFlockIsNotCreatedOver) {
  write_file(tmp_ / "idsnew.bbs", records(3));
  const int script = ::open((tmp_ / "idsnew.bbs").c_str(), O_RDONLY);
  ASSERT_EQ(flock(script, LOCK_EX), 0);
  RecordFile out("x:\\idsnew.bbs", kSize);
  const runtime::OpenStatus status = out.create();
  EXPECT_EQ(status.code(), 5);
  EXPECT_EQ(runtime::describe(status.failure), "create x:\\idsnew.bbs (" + (tmp_ / "idsnew.bbs").string() +
                                                   "): held with flock by another program");
  EXPECT_EQ(read_file(tmp_ / "idsnew.bbs"), records(3));
  ::close(script);
  ASSERT_TRUE(out.create().ok());
  const int again = ::open((tmp_ / "idsnew.bbs").c_str(), O_RDONLY);
  EXPECT_NE(flock(again, LOCK_EX | LOCK_NB), 0) << "the run holds it";
  ::close(again);
}

// Another program's lock on the file `path`, of `kind`, taken on an open
// file description of its own (which conflicts with the record file's, in
// this process too): an open-file-description write lock, as a board's
// fcntl lock, or flock LOCK_EX, as flock(1). False where it could not be
// had without waiting.
enum class BoardLock { write_lock, flock };
class BoardHolds {
 public:
  BoardHolds(const fs::path& path, BoardLock kind) : fd_(::open(path.c_str(), O_RDWR)) {
    if (kind == BoardLock::flock) {
      held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    } else {
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      held_ = fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
  }
  ~BoardHolds() { ::close(fd_); }
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

int g_event_points = 0;
void count_event_point() { ++g_event_points; }
std::vector<std::string> g_waiting_lines;
void note_waiting(const std::string& line) { g_waiting_lines.push_back(line); }

// A file read with the guard holds its locks only while it reads a buffer:
// between two reads (where the program waits on its output) a board takes a
// write lock, and a flock, at once. Before each read the event point comes.
TEST_F(RecordFileTest, TheLocksAreHeldOnlyWhileABufferIsRead) {
  const std::size_t count = 2 * kRecordsPerBuffer + 1;  // three reads of the buffer
  write_file(tmp_ / "ids.bbs", records(count));
  RecordFile in("x:\\ids.bbs", kSize);
  g_event_points = 0;
  in.set_event_point(count_event_point);
  ASSERT_TRUE(in.open_existing(runtime::FileMode::read_only, runtime::WriterGuard::lock_and_check).ok());
  for (BoardLock kind : {BoardLock::write_lock, BoardLock::flock}) {
    EXPECT_TRUE(BoardHolds(tmp_ / "ids.bbs", kind).held()) << "after the open";
  }
  std::size_t n = 0;
  Record r{};
  while (!in.at_end()) {
    in.read(r.data());
    ASSERT_EQ(r, record(n));
    ++n;
    if (n % kRecordsPerBuffer == 1) {
      for (BoardLock kind : {BoardLock::write_lock, BoardLock::flock}) {
        EXPECT_TRUE(BoardHolds(tmp_ / "ids.bbs", kind).held()) << "after the read of record " << n;
      }
    }
  }
  EXPECT_EQ(n, count);
  EXPECT_EQ(g_event_points, 3) << "one event point before each read of the buffer";
  EXPECT_NO_THROW(in.check_unchanged());
}

// A board that keeps its lock, of either kind, at the open or at a read
// mid-run: the wait lasts no longer than its limit, then the run stops with
// 33 and words that say who holds the file and for how long it was waited
// for; a limit of 0 does not wait at all. Mid-run the event point comes
// about every tenth of a second, and after a second the line that says the
// run waits.
TEST_F(RecordFileDeathTest, AWaitForALockKeptLastsUpToItsLimit) {
  struct Case {
    const char* label;
    BoardLock kind;
    bool mid_run;
    int limit;
    const char* words;
  };
  const Case cases[] = {
      {"write lock at the open, no wait", BoardLock::write_lock, false, 0,
       "open x:.ids\\.bbs \\(.*\\): locked by another program \\(with a write lock\\), and no wait is "
       "allowed"},
      {"flock at the open, no wait", BoardLock::flock, false, 0,
       "open x:.ids\\.bbs \\(.*\\): locked by another program \\(with flock\\), and no wait is allowed"},
      {"write lock at the open, 1 s", BoardLock::write_lock, false, 1,
       "open x:.ids\\.bbs \\(.*\\): still locked by another program \\(with a write lock\\) after 1 s of "
       "waiting"},
      {"flock mid-run, 2 s", BoardLock::flock, true, 2,
       "read x:.ids\\.bbs \\(.*\\): still locked by another program \\(with flock\\) after 2 s of waiting"},
      {"write lock mid-run, 2 s", BoardLock::write_lock, true, 2,
       "read x:.ids\\.bbs \\(.*\\): still locked by another program \\(with a write lock\\) after 2 s of "
       "waiting"},
  };
  write_file(tmp_ / "ids.bbs", records(kRecordsPerBuffer + 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EXIT(
        run_to_stop_point([&] {
          RecordFile in("x:\\ids.bbs", kSize);
          in.set_lock_wait({c.limit, count_event_point, note_waiting});
          if (!c.mid_run) {
            BoardHolds board(tmp_ / "ids.bbs", c.kind);
            if (!board.held()) std::exit(1);
            runtime::check_open(
                in.open_existing(runtime::FileMode::read_only, runtime::WriterGuard::lock_and_check));
            std::exit(2);
          }
          if (!in.open_existing(runtime::FileMode::read_only, runtime::WriterGuard::lock_and_check).ok())
            std::exit(3);
          in.read_in_place();
          BoardHolds board(tmp_ / "ids.bbs", c.kind);
          if (!board.held()) std::exit(4);
          const auto started = std::chrono::steady_clock::now();
          try {
            while (!in.at_end()) in.read_in_place();
          } catch (...) {
            const auto waited = std::chrono::steady_clock::now() - started;
            // The line after a second, the event point every tenth.
            if (g_waiting_lines.size() != 1 ||
                g_waiting_lines[0].find("is locked by another program; waiting for it to be released") ==
                    std::string::npos ||
                g_event_points < 10 || waited < std::chrono::seconds(c.limit)) {
              std::exit(5);
            }
            throw;
          }
          std::exit(6);
        }),
        ExitedWithCode(33), std::string("Runtime error 033 at 0000:[0-9A-F]{4}\\.\n") + c.words + "\n$");
  }
}

// A stop signal, and an event point that stops the program, end a wait for
// a lock that has no limit.
TEST_F(RecordFileDeathTest, AStopEndsAWaitWithoutALimit) {
  write_file(tmp_ / "ids.bbs", records(kRecordsPerBuffer + 1));
  EXPECT_EXIT(
      run_to_stop_point([&] {
        RecordFile in("x:\\ids.bbs", kSize);
        in.set_lock_wait({runtime::LockWait::kUnbounded,
                          [] {
                            if (++g_event_points == 3) runtime::stop_program();
                          },
                          nullptr});
        if (!in.open_existing(runtime::FileMode::read_only, runtime::WriterGuard::lock_and_check).ok())
          std::exit(1);
        in.read_in_place();
        BoardHolds board(tmp_ / "ids.bbs", BoardLock::write_lock);
        while (!in.at_end()) in.read_in_place();
        std::exit(2);
      }),
      ExitedWithCode(255), "");
  EXPECT_EXIT(run_to_stop_point([&] {
                RecordFile in("x:\\ids.bbs", kSize);
                BoardHolds board(tmp_ / "ids.bbs", BoardLock::flock);
                // SIGINT comes while the open waits; the handler raises the
                // stop as the program's does.
                struct sigaction action = {};
                action.sa_handler = [](int) { runtime::process_signals().raise(runtime::Signal::interrupt); };
                sigaction(SIGINT, &action, nullptr);
                if (fork() == 0) {
                  usleep(300'000);
                  kill(getppid(), SIGINT);
                  _exit(0);
                }
                const runtime::OpenStatus status =
                    in.open_existing(runtime::FileMode::read_only, runtime::WriterGuard::lock_and_check);
                if (!status.failure.stopped()) std::exit(1);
                runtime::check_open(status);
                std::exit(2);
              }),
              ExitedWithCode(255), "is locked by another program; waiting for it to be released\n$");
}

// The new file is as private as the user file: a created one gets the
// user file's bits less the umask, an existing one loses the bits the
// user file lacks and keeps its inode.
TEST_F(RecordFileTest, TheNewFileIsAsPrivateAsTheModel) {
  struct Case {
    mode_t model;
    mode_t umask;
    mode_t existing;  // 0: none there
    mode_t expected;
  };
  const Case cases[] = {
      {0600, 022, 0, 0600}, {0640, 022, 0, 0640},    {0644, 022, 0, 0644},    {0644, 077, 0, 0600},
      {0640, 077, 0, 0600}, {0600, 022, 0666, 0600}, {0640, 077, 0664, 0640}, {0664, 022, 0640, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("model " + std::to_string(c.model) + ", umask " + std::to_string(c.umask) + ", existing " +
                 std::to_string(c.existing));
    fs::remove(tmp_ / "idsnew.bbs");
    write_file(tmp_ / "ids.bbs", records(1));
    ASSERT_EQ(chmod((tmp_ / "ids.bbs").c_str(), c.model), 0);
    ino_t inode = 0;
    if (c.existing != 0) {
      write_file(tmp_ / "idsnew.bbs", records(2));
      ASSERT_EQ(chmod((tmp_ / "idsnew.bbs").c_str(), c.existing), 0);
      struct stat st;
      ASSERT_EQ(stat((tmp_ / "idsnew.bbs").c_str(), &st), 0);
      inode = st.st_ino;
    }
    RecordFile in("x:\\ids.bbs", kSize);
    ASSERT_TRUE(in.open_existing(runtime::FileMode::read_only).ok());
    RecordFile out("x:\\idsnew.bbs", kSize);
    const mode_t old_mask = umask(c.umask);
    const runtime::OpenStatus status = out.create(in);
    umask(old_mask);
    ASSERT_TRUE(status.ok()) << runtime::describe(status.failure);
    struct stat st;
    ASSERT_EQ(stat((tmp_ / "idsnew.bbs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    if (c.existing != 0) {
      EXPECT_EQ(st.st_ino, inode);
    }
  }
}

// As root: the board's account owns the user file; the new file the purge
// creates is the account's too, and one the account already had stays its.
TEST_F(RecordFileTest, RootGivesTheNewFileTheModelsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to the board's account";
  constexpr uid_t kBoard = 65534;
  write_file(tmp_ / "ids.bbs", records(1));
  ASSERT_EQ(chown((tmp_ / "ids.bbs").c_str(), kBoard, kBoard), 0);
  ASSERT_EQ(chmod((tmp_ / "ids.bbs").c_str(), 0640), 0);
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing, another account's" : "created");
    if (existing) {
      write_file(tmp_ / "idsnew.bbs", records(2));
      ASSERT_EQ(chown((tmp_ / "idsnew.bbs").c_str(), 4242, 4242), 0);
      ASSERT_EQ(chmod((tmp_ / "idsnew.bbs").c_str(), 0666), 0);
    }
    RecordFile in("x:\\ids.bbs", kSize);
    ASSERT_TRUE(in.open_existing(runtime::FileMode::read_only).ok());
    RecordFile out("x:\\idsnew.bbs", kSize);
    ASSERT_TRUE(out.create(in).ok());
    out.commit();
    struct stat st;
    ASSERT_EQ(stat((tmp_ / "idsnew.bbs").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, existing ? 4242u : kBoard);
    EXPECT_EQ(st.st_gid, existing ? 4242u : kBoard);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
}

// Another account's link in the place of either file: refused, named, and
// its target neither read nor written.
TEST_F(RecordFileTest, AnotherAccountsLinkIsRefused) {
  write_file(tmp_ / "secret", {'s'});
  write_file(tmp_ / "ids.bbs", records(1));
  fs::create_symlink(tmp_ / "secret", tmp_ / "planted.bbs");
  // Another account than the one the test runs as: nobody, or the uid below
  // it where the test runs as nobody.
  const uid_t other = geteuid() == 65534 ? 65533 : 65534;
  if (lchown((tmp_ / "planted.bbs").c_str(), other, other) != 0)
    GTEST_SKIP() << "links cannot be given to another user here (needs root)";
  for (bool create : {false, true}) {
    SCOPED_TRACE(create ? "created" : "opened");
    RecordFile file("x:\\planted.bbs", kSize);
    const runtime::OpenStatus status =
        create ? file.create() : file.open_existing(runtime::FileMode::read_only);
    EXPECT_EQ(status.code(), 5);
    EXPECT_EQ(status.failure.detail, (tmp_ / "planted.bbs").string() +
                                         " is a symbolic link owned by another user (uid " +
                                         std::to_string(other) + ")");
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(read_file(tmp_ / "secret"), std::vector<unsigned char>{'s'});
  }
}

TEST_F(RecordFileDeathTest, AFullDiskKeepsOnlyWholeRecords) {
  SmallTmpfs tmpfs(tmp_ / "small", "64k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  // The first buffer (1,048,725 bytes) stores 64 KiB before the disk is full.
  EXPECT_EXIT(run_to_stop_point([&] {
                RecordFile out("x:\\small\\idsnew.bbs", kSize);
                if (!out.create().ok()) std::exit(1);
                for (std::size_t n = 0; n < 3 * kRecordsPerBuffer; ++n) out.write(record(n).data());
                out.close();
              }),
              ExitedWithCode(101), "^Runtime error 101 .*No space left on device");
  const std::vector<unsigned char> kept = read_file(tmp_ / "small/idsnew.bbs");
  EXPECT_EQ(kept.size() % kSize, 0u) << "a torn record was left";
  EXPECT_GT(kept.size(), 0u);
  EXPECT_EQ(kept, records(kept.size() / kSize));
}

// Every way the program can stop writes out the records still buffered: at
// its stop point, where every end is thrown, and at an exit() from elsewhere.
TEST_F(RecordFileDeathTest, BufferedRecordsReachTheFileAtEveryStop) {
  struct Case {
    const char* label;
    void (*stop)();
    int exit_code;
  };
  const Case cases[] = {
      {"a stop", [] { run_to_stop_point([] { runtime::stop_program(); }); }, 255},
      {"a run-time error elsewhere",
       [] { run_to_stop_point([] { runtime::run_time_error(2, "elsewhere"); }); }, 2},
      {"exit without close", [] { std::exit(0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EXIT(
        {
          RecordFile out("x:\\idsnew.bbs", kSize);
          if (!out.create().ok()) std::exit(1);
          for (std::size_t n = 0; n < kRecordsPerBuffer + 5; ++n) out.write(record(n).data());
          c.stop();
        },
        ExitedWithCode(c.exit_code), "");
    EXPECT_EQ(read_file(tmp_ / "idsnew.bbs"), records(kRecordsPerBuffer + 5));
  }
}

// The records of a copy in place: record n with its first byte complemented,
// as copy_in_place() changes it where it lies.
std::vector<unsigned char> changed_records(std::size_t count) {
  std::vector<unsigned char> bytes = records(count);
  for (std::size_t n = 0; n < count; ++n) bytes[n * kSize] = static_cast<unsigned char>(~bytes[n * kSize]);
  return bytes;
}

// Copies x:\ids.bbs into x:\idsnew.bbs in place: each record read in place is
// changed where it lies and taken from there, `count` of them, or all when
// count is 0; then the next one is read in place and worked on, and `end`
// runs with both files open.
// The new file is created to write from the user file, as the purge makes
// it: with no buffer of its own.
void copy_in_place(std::size_t count, const std::function<void(RecordFile&, RecordFile&)>& end) {
  RecordFile in("x:\\ids.bbs", kSize);
  RecordFile out("x:\\idsnew.bbs", kSize);
  if (!in.open_existing(runtime::FileMode::read_only).ok() || !out.create_writing_from(in).ok()) std::exit(1);
  for (std::size_t n = 0; (count == 0 || n < count) && !in.at_end(); ++n) {
    std::uint8_t* r = in.read_in_place();
    r[0] = static_cast<std::uint8_t>(~r[0]);
    out.write_in_place(r);
  }
  if (count != 0 && !in.at_end()) in.read_in_place()[0] = 0;
  end(in, out);
}

// A copy in place writes the records as they were changed where they lie,
// in the read buffer, one buffer at a time, whatever the file's size.
TEST_F(RecordFileTest, ACopyInPlaceWritesTheRecordsAsChangedInTheBuffer) {
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, kRecordsPerBuffer - 1, kRecordsPerBuffer,
                            kRecordsPerBuffer + 1, 3 * kRecordsPerBuffer + 5}) {
    SCOPED_TRACE(std::to_string(count) + " records");
    write_file(tmp_ / "ids.bbs", records(count));
    {
      RecordFile in("x:\\ids.bbs", kSize);
      RecordFile out("x:\\idsnew.bbs", kSize);
      ASSERT_TRUE(in.open_existing(runtime::FileMode::read_only).ok());
      ASSERT_TRUE(out.create(in).ok());
      out.write_from(in);
      const std::uint8_t* last = nullptr;
      std::size_t n = 0;
      for (; !in.at_end(); ++n) {
        std::uint8_t* r = in.read_in_place();
        // No copy: the records lie one after another in one buffer.
        if (n % kRecordsPerBuffer != 0) {
          ASSERT_EQ(r, last + kSize);
        }
        ASSERT_TRUE(std::equal(r, r + kSize, record(n).begin()));
        r[0] = static_cast<std::uint8_t>(~r[0]);
        out.write_in_place(r);
        last = r;
      }
      EXPECT_EQ(n, count);
      EXPECT_EQ(out.records(), count);
      in.check_unchanged();
      out.commit();
      in.close();
    }
    EXPECT_EQ(read_file(tmp_ / "idsnew.bbs"), changed_records(count));
  }
}

// A file created to write from another takes no buffer of its own (the
// purge's one megabyte for the user file's): its records go out from the
// other's. Once the pairing has ended, a write of its own gets one.
TEST_F(RecordFileTest, AFileCreatedToWriteFromAnotherHasNoBufferOfItsOwn) {
  write_file(tmp_ / "ids.bbs", records(3));
  RecordFile in("x:\\ids.bbs", kSize);
  ASSERT_TRUE(in.open_existing(runtime::FileMode::read_only).ok());
  // `in` has the static block; another file's buffer comes from the heap.
  const std::size_t allocated = g_buffers_allocated;
  {
    RecordFile own("x:\\own.bbs", kSize);
    ASSERT_TRUE(own.create(in).ok());
    EXPECT_EQ(g_buffers_allocated, allocated + 1) << "create() allocates its buffer";
  }
  RecordFile out("x:\\idsnew.bbs", kSize);
  ASSERT_TRUE(out.create_writing_from(in).ok());
  EXPECT_EQ(g_buffers_allocated, allocated + 1) << "a buffer of its own was allocated";
  while (!in.at_end()) {
    std::uint8_t* r = in.read_in_place();
    r[0] = static_cast<std::uint8_t>(~r[0]);
    out.write_in_place(r);
  }
  in.check_unchanged();
  in.close();
  const Record more = record(7);
  out.write(more.data());
  EXPECT_EQ(g_buffers_allocated, allocated + 2) << "no buffer for a write of its own";
  out.commit();
  std::vector<unsigned char> expected = changed_records(3);
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(read_file(tmp_ / "idsnew.bbs"), expected);
}

// Every way a copy in place can stop leaves the records taken so far in the
// new file, whole and as changed, and none that was read but not taken: a
// stop, a run-time error, an exit without close, a partial record at the
// end (100), and the user file closed before the new one.
TEST_F(RecordFileDeathTest, ACopyInPlaceStoppedKeepsTheRecordsTaken) {
  const std::size_t taken = kRecordsPerBuffer + 5;  // the second buffer's sixth is worked on
  struct Case {
    const char* label;
    void (*end)(RecordFile& in, RecordFile& out);
    int exit_code;
  };
  const Case cases[] = {
      {"a stop", [](RecordFile&, RecordFile&) { runtime::stop_program(); }, 255},
      {"a run-time error elsewhere",
       [](RecordFile&, RecordFile&) { runtime::run_time_error(2, "elsewhere"); }, 2},
      {"exit without close", [](RecordFile&, RecordFile&) { std::exit(0); }, 0},
      {"the user file closed first",
       [](RecordFile& in, RecordFile& out) {
         in.close();
         out.close();
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(tmp_ / "ids.bbs", records(3 * kRecordsPerBuffer));
    EXPECT_EXIT(run_to_stop_point([&] { copy_in_place(taken, c.end); }), ExitedWithCode(c.exit_code), "");
    EXPECT_EQ(read_file(tmp_ / "idsnew.bbs"), changed_records(taken));
  }

  // A partial record at the end: the whole records before it are in the file.
  std::vector<unsigned char> cut = records(kRecordsPerBuffer + 3);
  cut.resize(cut.size() - 100);
  write_file(tmp_ / "ids.bbs", cut);
  EXPECT_EXIT(run_to_stop_point([&] { copy_in_place(0, [](RecordFile&, RecordFile&) { std::exit(9); }); }),
              ExitedWithCode(100), "short record, 77 of 177 bytes\n$");
  EXPECT_EQ(read_file(tmp_ / "idsnew.bbs"), changed_records(kRecordsPerBuffer + 2));
}

// A new file on a full disk written from the read buffer keeps only whole
// records, as one written from its own.
TEST_F(RecordFileDeathTest, ACopyInPlaceOnAFullDiskKeepsOnlyWholeRecords) {
  SmallTmpfs tmpfs(tmp_ / "small", "64k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  write_file(tmp_ / "ids.bbs", records(2 * kRecordsPerBuffer));
  EXPECT_EXIT(run_to_stop_point([&] {
                RecordFile in("x:\\ids.bbs", kSize);
                RecordFile out("x:\\small\\idsnew.bbs", kSize);
                if (!in.open_existing(runtime::FileMode::read_only).ok() || !out.create().ok()) std::exit(1);
                out.write_from(in);
                while (!in.at_end()) out.write_in_place(in.read_in_place());
                out.close();
              }),
              ExitedWithCode(101),
              "^Runtime error 101 .*No space left on device, [0-9]+ of 1048725 bytes stored");
  const std::vector<unsigned char> kept = read_file(tmp_ / "small/idsnew.bbs");
  EXPECT_EQ(kept.size() % kSize, 0u) << "a torn record was left";
  EXPECT_GT(kept.size(), 0u);
  EXPECT_EQ(kept, records(kept.size() / kSize));
}

// Records left out of a copy in place are not written; records taken out of
// the order they were read in, twice, or that were never handed out, and a
// record written by copy to a file that writes from another, are
// programming errors.
TEST_F(RecordFileDeathTest, ACopyInPlaceTakesOnlyRecordsHandedOutInOrder) {
  write_file(tmp_ / "ids.bbs", records(10));
  {
    RecordFile in("x:\\ids.bbs", kSize);
    RecordFile out("x:\\idsnew.bbs", kSize);
    ASSERT_TRUE(in.open_existing(runtime::FileMode::read_only).ok());
    ASSERT_TRUE(out.create().ok());
    out.write_from(in);
    for (std::size_t n = 0; n < 10; ++n) {
      std::uint8_t* r = in.read_in_place();
      if (n % 3 != 1) out.write_in_place(r);
    }
    out.close();
    in.close();
  }
  std::vector<unsigned char> expected;
  for (std::size_t n = 0; n < 10; ++n) {
    if (n % 3 == 1) continue;
    const Record r = record(n);
    expected.insert(expected.end(), r.begin(), r.end());
  }
  EXPECT_EQ(read_file(tmp_ / "idsnew.bbs"), expected);

  RecordFile in("x:\\ids.bbs", kSize);
  RecordFile out("x:\\idsnew.bbs", kSize);
  ASSERT_TRUE(in.open_existing(runtime::FileMode::read_only).ok());
  ASSERT_TRUE(out.create().ok());
  Record own = record(0);
  EXPECT_DEATH(out.write_in_place(own.data()),
               "internal error: write in place to x:.idsnew\\.bbs, which writes from no file");
  out.write_from(in);
  std::uint8_t* first = in.read_in_place();
  std::uint8_t* second = in.read_in_place();
  EXPECT_DEATH(out.write_in_place(second + kSize), "did not hand out");
  EXPECT_DEATH(out.write_in_place(own.data()), "did not hand out");
  EXPECT_DEATH(out.write_in_place(first + 1), "did not hand out");
  out.write_in_place(second);
  EXPECT_DEATH(out.write_in_place(first), "did not hand out");
  EXPECT_DEATH(out.write(own.data()),
               "internal error: write to x:.idsnew\\.bbs, which writes from x:.ids\\.bbs");
  EXPECT_DEATH(in.write_from(out), "internal error: write x:.ids\\.bbs from x:.idsnew\\.bbs");
  RecordFile third("x:\\third.bbs", kSize);
  EXPECT_DEATH(
      third.create_writing_from(out),
      "internal error: create x:.third\\.bbs to write from x:.idsnew\\.bbs, which is not open to be read");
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
    status = files.back()->open_existing(runtime::FileMode::read_only).code();
  }
  EXPECT_EQ(status, 4);
  EXPECT_EQ(files.size(), runtime::kMaxOpenRecordFiles + 1) << "every place is used before code 4";
  files.clear();
  RecordFile again("x:\\ids.bbs", kSize);
  EXPECT_TRUE(again.open_existing(runtime::FileMode::read_only).ok())
      << "closed files give their places back";
}

}  // namespace
