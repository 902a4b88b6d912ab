#include "purge/backup_names.h"

#include <gtest/gtest.h>

#include <optional>

namespace purge {
namespace {

TEST(BackupNames, NameAndNumberGoBothWays) {
  EXPECT_EQ(backup_name("ids.bbs", 1), "ids.bbs.~1~");
  EXPECT_EQ(backup_name("IDS.BBS", 12), "IDS.BBS.~12~");
  for (const std::uint32_t n : {1u, 9u, 10u, 4711u, kMaxBackupNumber}) {
    EXPECT_EQ(backup_number("IDS.BBS", backup_name("IDS.BBS", n)), n);
  }
}

// Only the name the tool gives is a backup's: another file beside the user
// file (a sysop's own copy, an editor's backup, the new user file) is never
// listed or restored as one.
TEST(BackupNames, OnlyNumberedNamesOfTheUserFileAreBackups) {
  struct Case {
    const char* entry;
    std::optional<std::uint32_t> number;
  };
  const Case cases[] = {
      {"ids.bbs.~3~", 3},
      {"IDS.BBS.~3~", 3},  // the tree's case changed
      {"Ids.Bbs.~20~", 20},
      {"ids.bbs", std::nullopt},
      {"ids.bbs~", std::nullopt},
      {"ids.bbs.~~", std::nullopt},
      {"ids.bbs.~0~", std::nullopt},
      {"ids.bbs.~01~", std::nullopt},
      {"ids.bbs.~1", std::nullopt},
      {"ids.bbs.~1~~", std::nullopt},
      {"ids.bbs.~-1~", std::nullopt},
      {"ids.bbs.~1a~", std::nullopt},
      {"ids.bbs.~1000000000~", std::nullopt},  // more than nine digits
      {"ids.bak", std::nullopt},
      {"idsnew.bbs.~1~", std::nullopt},
      {"xids.bbs.~1~", std::nullopt},
      {"ids.bbsx.~1~", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(backup_number("ids.bbs", c.entry), c.number);
  }
}

}  // namespace
}  // namespace purge
