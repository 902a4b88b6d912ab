#include "runtime/directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using runtime::Directory;
using runtime::OpenedFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;

constexpr uid_t kOtherUser = 65534;  // nobody

// Gives `link` (a symbolic link) to another user, as the board's account
// would own it; false where this process may not (not root).
bool give_away(const fs::path& link) {
  return geteuid() == 0 && lchown(link.c_str(), kOtherUser, kOtherUser) == 0;
}

std::string contents_of(const Directory& directory, const char* name) {
  const OpenedFile f = directory.open(name, O_RDONLY, 0, false);
  if (!f.ok()) return "(not opened)";
  char buffer[64];
  const ssize_t n = pread(f.fd.get(), buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

// Drive X holds the board's directory real/ with its user file, and a
// directory of secrets beside it.
class DirectoryTest : public ::testing::Test {
 protected:
  DirectoryTest() : drive_x_("BBS_DRIVE_X", (tmp_ / "x").c_str()) {
    fs::create_directories(tmp_ / "x/real");
    fs::create_directories(tmp_ / "secret");
    write_file(tmp_ / "x/real/ids.bbs", {'u', 's', 'e', 'r', 's'});
    write_file(tmp_ / "secret/ids.bbs", {'s', 'e', 'c', 'r', 'e', 't'});
  }

  TempDir tmp_;
  ScopedEnv drive_x_;
};

// A case of a directory's resolution: its DOS path, the code it must give,
// and for code 5 the link refused (below the drive).
struct Resolution {
  const char* label;
  std::string dos;
  int code;
  const char* refused = nullptr;
};

void expect_resolutions(const fs::path& drive, const std::vector<Resolution>& cases) {
  for (const Resolution& c : cases) {
    SCOPED_TRACE(c.label);
    Directory directory(c.dos);
    const runtime::OpenStatus status = directory.resolve();
    EXPECT_EQ(status.code(), c.code) << status.failure.detail;
    EXPECT_EQ(directory.resolved(), c.code == 0);
    if (c.code == 0) {
      EXPECT_EQ(contents_of(directory, "ids.bbs"), "users");
    }
    if (c.refused != nullptr) {
      EXPECT_EQ(status.failure.detail,
                (drive / c.refused).string() + " is a symbolic link owned by another user (uid 65534)");
    }
  }
}

// The running user's links on the way are followed (relative, absolute,
// with "..", in chains, at most kMaxLinkHops); a loop, a chain one link too
// long, a file in the way and a missing directory are 3.
TEST_F(DirectoryTest, OwnLinksOnTheWayAreFollowed) {
  const fs::path x = tmp_ / "x";
  fs::create_directories(x / "sub");
  fs::create_symlink("real", x / "own");
  fs::create_symlink((x / "real").string(), x / "absolute");
  fs::create_symlink("sub/../real", x / "dotdot");
  fs::create_symlink("own", x / "chain");
  fs::create_symlink("loop-b", x / "loop-a");
  fs::create_symlink("loop-a", x / "loop-b");
  fs::path hop = x / "real";
  for (int i = 0; i <= runtime::kMaxLinkHops; ++i) {
    const fs::path link = x / ("hop" + std::to_string(i));
    fs::create_symlink(hop.filename(), link);
    hop = link;
  }
  expect_resolutions(x,
                     {
                         {"a directory", "x:\\real", 0},
                         {"an own link", "x:\\own", 0},
                         {"an own link, absolute", "x:\\absolute", 0},
                         {"an own link with ..", "x:\\dotdot", 0},
                         {"a chain of own links", "x:\\chain", 0},
                         {"the most links allowed", "x:\\hop" + std::to_string(runtime::kMaxLinkHops - 1), 0},
                         {"one link too many", "x:\\hop" + std::to_string(runtime::kMaxLinkHops), 3},
                         {"a loop", "x:\\loop-a", 3},
                         {"a file in the way", "x:\\real\\ids.bbs", 3},
                         {"a missing directory", "x:\\none\\deeper", 3},
                     });
}

// Another user's link on the way is refused with 5 and its path as
// reached, also at the end of an own link, among its target's directories,
// after an absolute target and further down the DOS path.
TEST_F(DirectoryTest, AnotherUsersLinkOnTheWayIsRefused) {
  const fs::path x = tmp_ / "x";
  fs::create_symlink("real", x / "own");
  fs::create_symlink("../secret", x / "foreign");
  if (!give_away(x / "foreign")) GTEST_SKIP() << "links cannot be given to another user here (needs root)";
  fs::create_symlink("foreign", x / "to-foreign");
  fs::create_symlink("foreign/../x/real", x / "through-foreign");
  fs::create_symlink((x / "foreign").string(), x / "absolute-foreign");
  expect_resolutions(
      x, {
             {"another user's link", "x:\\foreign", 5, "foreign"},
             {"an own link to another user's link", "x:\\to-foreign", 5, "foreign"},
             {"an own link through another user's link", "x:\\through-foreign", 5, "foreign"},
             {"an absolute own link to another user's link", "x:\\absolute-foreign", 5, "foreign"},
             {"another user's link further down", "x:\\own\\..\\foreign", 5, "own/../foreign"},
         });
}

// The directory is resolved once: what is done in it afterwards is done in
// the directory that was resolved, whatever its path names by then.
TEST_F(DirectoryTest, ResolvedOnceASwapAfterwardsChangesNothing) {
  const fs::path x = tmp_ / "x";
  fs::rename(x / "real", x / "bbs");
  Directory directory("x:\\bbs");
  ASSERT_TRUE(directory.resolve().ok());
  fs::rename(x / "bbs", x / "moved");
  fs::create_symlink("../secret", x / "bbs");
  give_away(x / "bbs");
  EXPECT_TRUE(directory.resolve().ok()) << "resolved already";
  std::string name;
  ASSERT_TRUE(directory.entry("IDS.BBS", "x:\\bbs\\IDS.BBS", name).ok());
  EXPECT_EQ(name, "ids.bbs");
  EXPECT_EQ(contents_of(directory, "ids.bbs"), "users");
  const OpenedFile created = directory.open("idsnew.bbs", O_RDWR | O_CREAT, 0600, true);
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(fs::exists(x / "moved/idsnew.bbs"));
  EXPECT_FALSE(fs::exists(tmp_ / "secret/idsnew.bbs"));
  EXPECT_EQ(directory.flush(), 0);
  EXPECT_EQ(directory.host_path(), (x / "bbs").string()) << "the path it was reached by";
}

// The drive's directory is the sysop's own setting: a link there is
// followed as the kernel follows it, whoever owns it.
TEST_F(DirectoryTest, TheDrivesDirectoryIsFollowedAsTheKernelDoes) {
  fs::create_symlink("x", tmp_ / "drive");
  give_away(tmp_ / "drive");
  const ScopedEnv drive("BBS_DRIVE_X", (tmp_ / "drive").c_str());
  Directory directory("x:\\real");
  ASSERT_TRUE(directory.resolve().ok());
  EXPECT_EQ(contents_of(directory, "ids.bbs"), "users");
  EXPECT_EQ(directory.host_path(), (tmp_ / "drive/real").string());
}

// The board's directory is swapped, as fast as a thread can, with another
// user's link to the secrets (rename with RENAME_EXCHANGE). A resolution
// that checked one directory and then went by the path again could read
// the secret; every one must give the board's directory or a refusal.
TEST_F(DirectoryTest, ADirectorySwappedMeanwhileIsNeverFollowed) {
  const fs::path x = tmp_ / "x";
  fs::rename(x / "real", x / "bbs");
  fs::create_symlink("../secret", x / "swap");
  if (!give_away(x / "swap")) GTEST_SKIP() << "links cannot be given to another user here (needs root)";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string a = (x / "bbs").string(), b = (x / "swap").string();
    while (!stop) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  int resolved = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    Directory directory("x:\\bbs");
    const runtime::OpenStatus status = directory.resolve();
    if (status.ok()) {
      ++resolved;
      const std::string text = contents_of(directory, "ids.bbs");
      if (text != "users") {
        ADD_FAILURE() << "resolution " << i << " read '" << text << "'";
        break;
      }
    } else if (status.code() == 5) {
      ++refused;
    } else {
      ADD_FAILURE() << "resolution " << i << ": code " << status.code() << " " << status.failure.detail;
      break;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_GT(resolved, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
