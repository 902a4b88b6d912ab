#include "runtime/file_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using runtime::open_following_own_links;
using runtime::OpenedFile;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// Another account than the one the test runs as: nobody, or the uid below
// it where the test runs as nobody.
const uid_t kOtherUser = geteuid() == 65534 ? 65533 : 65534;

// A symbolic link owned by another user, as the board's account would plant
// it; false where this process may not give links away (not root; nobody
// itself would only give them to itself).
bool plant_foreign_link(const std::string& target, const fs::path& link) {
  fs::create_symlink(target, link);
  return geteuid() == 0 && lchown(link.c_str(), kOtherUser, kOtherUser) == 0;
}

// Opens `path` by the link rule from its directory, which is opened as the
// kernel resolves it.
OpenedFile open_path(const fs::path& path, int flags, bool keep_directory = false) {
  runtime::HeldDirectory in;
  if (const int err = runtime::open_directory_as_given(path.parent_path().string(), in)) {
    OpenedFile failed;
    failed.failure.err = err;
    failed.in_directory = true;
    return failed;
  }
  return open_following_own_links(in, path.filename().string(), flags, 0600, keep_directory);
}

// Reads at offset 0 without moving the descriptor's own position. At most 64 bytes come back,
// enough for the five and six byte files here; a failed read and an empty file both give "".
std::string contents(int fd) {
  char buffer[64];
  const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

class FileOpenTest : public ::testing::Test {
 protected:
  FileOpenTest() {
    fs::create_directories(tmp_ / "bbs");
    fs::create_directories(tmp_ / "secret");
    write_file(tmp_ / "secret/passwd", {'s', 'e', 'c', 'r', 'e', 't'});
    write_file(tmp_ / "bbs/ids.bbs", {'u', 's', 'e', 'r', 's'});
  }
  // The descriptors it holds close with it.
  OpenedFile open(const fs::path& path, int flags, bool keep_directory = false) {
    return open_path(path, flags, keep_directory);
  }

  TempDir tmp_;
};

TEST_F(FileOpenTest, FollowsOnlyTheLinksOfTheRunningUserOrRoot) {
  fs::create_symlink("ids.bbs", tmp_ / "bbs/own.bbs");
  fs::create_symlink("../bbs/own.bbs", tmp_ / "secret/chain.bbs");  // relative to its own directory
  if (!plant_foreign_link((tmp_ / "secret/passwd").string(), tmp_ / "bbs/foreign.bbs"))
    GTEST_SKIP() << "links cannot be given to another user here (needs root)";
  fs::create_symlink("foreign.bbs", tmp_ / "bbs/to-foreign.bbs");
  // An own link whose target's directory is another user's link: the
  // directories of a target are walked by the same rule.
  plant_foreign_link((tmp_ / "secret").string(), tmp_ / "hop");
  fs::create_symlink("../hop/passwd", tmp_ / "bbs/via-foreign.bbs");
  struct Case {
    const char* label;
    const char* name;
    const char* contents;      // of the file opened
    const char* refused_link;  // or the link refused
  };
  const Case cases[] = {
      {"a file", "bbs/ids.bbs", "users", nullptr},
      {"an own link", "bbs/own.bbs", "users", nullptr},
      {"a chain of own links, a relative target", "secret/chain.bbs", "users", nullptr},
      {"another user's link", "bbs/foreign.bbs", nullptr, "bbs/foreign.bbs"},
      {"an own link to another user's link", "bbs/to-foreign.bbs", nullptr, "bbs/foreign.bbs"},
      {"an own link through another user's directory link", "bbs/via-foreign.bbs", nullptr, "bbs/../hop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (int flags : {O_RDONLY, O_RDWR | O_CREAT}) {
      const OpenedFile f = open(tmp_ / c.name, flags);
      if (c.contents != nullptr) {
        ASSERT_TRUE(f.ok()) << std::strerror(f.failure.err);
        EXPECT_EQ(contents(f.fd.get()), c.contents);
        EXPECT_FALSE(f.created);
      } else {
        EXPECT_FALSE(f.ok());
        EXPECT_EQ(f.failure.err, 0);
        EXPECT_EQ(f.failure.foreign_link, (tmp_ / c.refused_link).string());
        EXPECT_EQ(f.failure.foreign_owner, kOtherUser);
      }
    }
  }
  EXPECT_EQ(read_file(tmp_ / "secret/passwd"), (std::vector<unsigned char>{'s', 'e', 'c', 'r', 'e', 't'}));
}

// A dangling link: an own one creates its target where it points, and the
// directory kept is the target's; another user's creates nothing.
TEST_F(FileOpenTest, CreatesThroughOwnLinksOnly) {
  fs::create_symlink("../secret/new.bbs", tmp_ / "bbs/own-new.bbs");
  OpenedFile f = open(tmp_ / "bbs/own-new.bbs", O_RDWR | O_CREAT, true);
  ASSERT_TRUE(f.ok()) << std::strerror(f.failure.err);
  EXPECT_TRUE(f.created);
  EXPECT_TRUE(fs::is_regular_file(tmp_ / "secret/new.bbs"));
  struct stat dir, expected;
  ASSERT_EQ(fstat(f.directory.fd.get(), &dir), 0);
  ASSERT_EQ(stat((tmp_ / "secret").c_str(), &expected), 0);
  EXPECT_EQ(dir.st_ino, expected.st_ino) << "the directory that holds the new entry";

  f = open(tmp_ / "bbs/plain-new.bbs", O_RDWR | O_CREAT);
  ASSERT_TRUE(f.ok());
  EXPECT_TRUE(f.created);
  EXPECT_EQ(f.directory.fd.get(), -1) << "not kept unless asked for";

  if (!plant_foreign_link((tmp_ / "secret/planted.bbs").string(), tmp_ / "bbs/foreign-new.bbs"))
    GTEST_SKIP() << "links cannot be given to another user here (needs root)";
  f = open(tmp_ / "bbs/foreign-new.bbs", O_RDWR | O_CREAT, true);
  EXPECT_TRUE(f.refused());
  EXPECT_EQ(f.directory.fd.get(), -1);
  EXPECT_FALSE(fs::exists(tmp_ / "secret/planted.bbs"));
}

TEST_F(FileOpenTest, FailuresSayWhereTheyCameFrom) {
  fs::create_symlink("loop-b", tmp_ / "bbs/loop-a");
  fs::create_symlink("loop-a", tmp_ / "bbs/loop-b");
  fs::path chain = tmp_ / "bbs/ids.bbs";
  for (int i = 0; i <= runtime::kMaxLinkHops; ++i) {
    const fs::path link = tmp_ / ("bbs/hop" + std::to_string(i));
    fs::create_symlink(chain.filename(), link);
    chain = link;
  }
  struct Case {
    const char* label;
    fs::path path;
    int flags;
    int err;
    bool in_directory;
  };
  const Case cases[] = {
      {"a missing file", tmp_ / "bbs/none.bbs", O_RDONLY, ENOENT, false},
      {"a missing directory", tmp_ / "nodir/ids.bbs", O_RDWR | O_CREAT, ENOENT, true},
      {"a file where a directory should be", tmp_ / "bbs/ids.bbs/x", O_RDONLY, ENOTDIR, true},
      {"a loop of links", tmp_ / "bbs/loop-a", O_RDWR | O_CREAT, ELOOP, false},
      {"a chain one link too long", chain, O_RDONLY, ELOOP, false},
      {"a directory to be written", tmp_ / "bbs", O_RDWR, EISDIR, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const OpenedFile f = open(c.path, c.flags, true);
    EXPECT_FALSE(f.ok());
    EXPECT_EQ(f.failure.err, c.err) << std::strerror(f.failure.err);
    EXPECT_EQ(f.in_directory, c.in_directory);
    EXPECT_EQ(f.directory.fd.get(), -1);
  }
  EXPECT_FALSE(fs::exists(tmp_ / "nodir"));
  EXPECT_TRUE(open(tmp_ / ("bbs/hop" + std::to_string(runtime::kMaxLinkHops - 1)), O_RDONLY).ok())
      << "a chain of the most links allowed";
}

// The link in the file's place is swapped, as fast as a thread can, between
// an own link to the user file and another user's link to a secret. An
// open that checked one link and then followed the name again could read
// the secret; every open must give the user file or a refusal.
TEST_F(FileOpenTest, ALinkSwappedMeanwhileIsNeverFollowed) {
  if (!plant_foreign_link((tmp_ / "secret/passwd").string(), tmp_ / "bbs/probe"))
    GTEST_SKIP() << "links cannot be given to another user here (needs root)";
  fs::create_symlink("ids.bbs", tmp_ / "bbs/target.bbs");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string name = (tmp_ / "bbs/target.bbs").string();
    const std::string own = (tmp_ / "bbs/own.tmp").string(), foreign = (tmp_ / "bbs/foreign.tmp").string();
    const std::string secret = (tmp_ / "secret/passwd").string();
    while (!stop) {
      symlink(secret.c_str(), foreign.c_str());
      lchown(foreign.c_str(), kOtherUser, kOtherUser);
      rename(foreign.c_str(), name.c_str());
      symlink("ids.bbs", own.c_str());
      rename(own.c_str(), name.c_str());
    }
  });
  int followed = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    const OpenedFile f = open_path(tmp_ / "bbs/target.bbs", O_RDONLY);
    if (f.ok()) {
      ++followed;
      const std::string text = contents(f.fd.get());
      if (text != "users") {
        ADD_FAILURE() << "open " << i << " read '" << text << "'";
        break;
      }
    } else if (f.refused()) {
      ++refused;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_GT(followed + refused, 0);
}

}  // namespace
