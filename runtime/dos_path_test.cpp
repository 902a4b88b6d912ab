#include "runtime/dos_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "runtime/directory.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;

// Runs the test from another working directory, giving the old one back.
class ScopedCwd {
 public:
  // old_ is filled in the initializer, before the body changes directory; the other order would
  // save the new directory as the old one.
  explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Where a DOS path leads: its directory resolved (directory.h) and its last
// name looked up there; `missing` where a directory on the way is not
// there (code 3), and the path then as far as it was matched.
struct Mapped {
  std::string path;
  bool missing = false;
};

Mapped mapped(std::string_view dos) {
  runtime::Directory directory(runtime::dos_directory_of(dos));
  const std::string_view name = runtime::dos_name_of(dos);
  const runtime::OpenStatus resolved = directory.resolve();
  if (!resolved.ok()) return {directory.host_path_of(name), resolved.code() == 3};
  std::string entry;
  EXPECT_TRUE(directory.entry(name, dos, entry).ok());
  return {directory.host_path_of(entry), false};
}

TEST(DosPathParts, DirectoryAndName) {
  struct Case {
    const char* dos;
    const char* directory;
    const char* name;
  };
  const Case cases[] = {
      {"x:\\bbs\\ids.bbs", "x:\\bbs", "ids.bbs"},
      {"x:\\ids.bbs", "x:\\", "ids.bbs"},
      {"x:ids.bbs", "x:", "ids.bbs"},
      {"\\bbs\\ids.bbs", "\\bbs", "ids.bbs"},
      {"\\ids.bbs", "\\", "ids.bbs"},
      {"ids.bbs", "", "ids.bbs"},
      {"x:/bbs//ids.bbs", "x:/bbs", "ids.bbs"},
      {"x:\\bbs\\", "x:\\bbs", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(runtime::dos_directory_of(c.dos), c.directory);
    EXPECT_EQ(runtime::dos_name_of(c.dos), c.name);
  }
}

// Drive X is a directory with entries in several spellings; drive Y has no
// variable, drive E an empty one, drive Z one that names nothing.
class DosPathTest : public ::testing::Test {
 protected:
  DosPathTest()
      : drive_x_("BBS_DRIVE_X", (tmp_ / "x").c_str()),
        drive_y_("BBS_DRIVE_Y", nullptr),
        drive_e_("BBS_DRIVE_E", ""),
        drive_z_("BBS_DRIVE_Z", (tmp_ / "nothing").c_str()) {
    fs::create_directories(tmp_ / "x/BBS/Sub");
    write_file(tmp_ / "x/BBS/IDS.BBS", {1});
    fs::create_directories(tmp_ / "x/twin");
    fs::create_directories(tmp_ / "x/Twin");
    write_file(tmp_ / "x/TWIN", {1});  // sorts first, but is no directory
    write_file(tmp_ / "x/twin/f.dat", {1});
    write_file(tmp_ / "x/twin/F.DAT", {1});
    fs::create_directories(tmp_ / "cwd/bbs");
    write_file(tmp_ / "cwd/bbs/ids.bbs", {1});
  }

  // Declared first because the values of the drive variables are built from it. Members are
  // destroyed in reverse order, so the variables go before the tree.
  TempDir tmp_;
  ScopedEnv drive_x_, drive_y_, drive_e_, drive_z_;
};

TEST_F(DosPathTest, MapsNamesOntoWhatExists) {
  ScopedCwd cwd(tmp_ / "cwd");
  const std::string x = (tmp_ / "x").string();
  const std::string here = fs::current_path().string();
  struct Case {
    const char* label;
    const char* dos;
    std::string expected;
    bool missing_directory;
  };
  const Case cases[] = {
      {"drive set, same spelling", "x:\\BBS\\IDS.BBS", x + "/BBS/IDS.BBS", false},
      {"every level in another case", "x:\\bbs\\ids.bbs", x + "/BBS/IDS.BBS", false},
      {"upper-case drive letter", "X:\\Bbs\\Ids.Bbs", x + "/BBS/IDS.BBS", false},
      {"no leading backslash", "x:bbs\\ids.bbs", x + "/BBS/IDS.BBS", false},
      {"forward slashes, doubled separator", "x:/bbs//ids.bbs", x + "/BBS/IDS.BBS", false},
      {"second level, new file keeps its spelling", "x:\\bbs\\SUB\\New.Bbs", x + "/BBS/Sub/New.Bbs", false},
      {"file to be created keeps its spelling", "x:\\bbs\\idsnew.bbs", x + "/BBS/idsnew.bbs", false},
      {"exact directory preferred", "x:\\twin\\a", x + "/twin/a", false},
      {"exact directory preferred, other case", "x:\\Twin\\a", x + "/Twin/a", false},
      {"no exact match: first directory by bytes", "x:\\tWIN\\a", x + "/Twin/a", false},
      {"exact file preferred", "x:\\twin\\f.dat", x + "/twin/f.dat", false},
      {"no exact file: first by bytes", "x:\\twin\\F.dat", x + "/twin/F.DAT", false},
      {"the drive's root itself", "x:\\", x, false},
      {"dot-dot resolves through the filesystem", "x:\\bbs\\..\\bbs\\ids.bbs", x + "/BBS/../BBS/IDS.BBS",
       false},
      {"missing directory", "x:\\nodir\\ids.bbs", x + "/nodir/ids.bbs", true},
      {"missing directory, deeper levels keep spelling", "x:\\NoDir\\Deeper\\IDS.BBS",
       x + "/NoDir/Deeper/IDS.BBS", true},
      {"a file where a directory should be", "x:\\bbs\\ids.bbs\\more", x + "/BBS/ids.bbs/more", true},
      {"drive variable names nothing", "z:\\ids.bbs", (tmp_ / "nothing").string() + "/ids.bbs", true},
      {"drive variable unset: working directory", "y:\\BBS\\IDS.BBS", here + "/bbs/ids.bbs", false},
      {"drive variable empty: working directory", "e:\\bbs\\ids.bbs", here + "/bbs/ids.bbs", false},
      {"no drive: working directory", "\\BBS\\IDS.BBS", here + "/bbs/ids.bbs", false},
      {"no drive, relative", "bbs\\ids.bbs", here + "/bbs/ids.bbs", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Mapped host = mapped(c.dos);
    EXPECT_EQ(host.path, c.expected);
    EXPECT_EQ(host.missing, c.missing_directory);
  }
  EXPECT_FALSE(fs::exists(tmp_ / "x/nodir")) << "a directory was created";
  EXPECT_FALSE(fs::exists(tmp_ / "x/NoDir"));
}

// More than one entry for a name: one line on standard error names them all
// (the directories only, where a directory is wanted) and the one used, with
// the DOS path of the directory for a directory, of the file for a file.
TEST_F(DosPathTest, SaysWhenTwoNamesMatchOne) {
  const std::string x = (tmp_ / "x").string();
  struct Case {
    const char* dos;
    std::string line;
  };
  const Case cases[] = {
      {"x:\\twin\\f.dat", "runtime_dos_path_test: x:\\twin: " + x +
                              " holds both Twin and twin; twin is used\n" +
                              "runtime_dos_path_test: x:\\twin\\f.dat: " + x +
                              "/twin holds both F.DAT and f.dat; f.dat is used\n"},
      {"x:\\TWIN\\a", "runtime_dos_path_test: x:\\TWIN: " + x + " holds both Twin and twin; Twin is used\n"},
      {"x:\\bbs\\ids.bbs", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    ::testing::internal::CaptureStderr();
    mapped(c.dos);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
  }
}

// A working directory that was removed cannot hold the file: path not found.
TEST_F(DosPathTest, ARemovedWorkingDirectoryIsPathNotFound) {
  fs::create_directory(tmp_ / "gone");
  ScopedCwd cwd(tmp_ / "gone");
  fs::remove(tmp_ / "gone");
  runtime::Directory directory("\\bbs");
  const runtime::OpenStatus resolved = directory.resolve();
  EXPECT_EQ(resolved.code(), 3);
  EXPECT_EQ(resolved.failure.sys_errno, ENOENT);
  EXPECT_EQ(resolved.failure.detail, "the working directory was removed");
}

}  // namespace
