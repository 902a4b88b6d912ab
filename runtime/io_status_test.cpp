/*
 * Checks the two halves of error reporting on their own: an errno turned into a DOS number, and a
 * failure turned into a line of text. Both functions work from their arguments, so no file is
 * opened and no disk has to be full. The first test walks a table of cases; the second compares
 * whole strings.
 */
#include "runtime/io_status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

using runtime::FileOp;

TEST(IoStatusTest, MapsSystemErrorsToDosNumbers) {
  struct Case {
    const char* label;
    int err;
    FileOp op;
    // Only the ENOENT rows for open turn on this flag: false gives 2, true gives 3. A create with
    // ENOENT gives 3 even with the flag false.
    bool missing_directory;
    std::uint16_t expected;
  };
  // One errno can give different numbers by operation, so rows repeat it: EIO is 30 on read but 29
  // on write and sync, and EFBIG is 101 on write but 31 on open.
  const Case cases[] = {
      {"missing file", ENOENT, FileOp::open, false, 2},
      {"missing directory on the way", ENOENT, FileOp::open, true, 3},
      {"create where a directory is missing", ENOENT, FileOp::create, false, 3},
      {"a file where a directory should be", ENOTDIR, FileOp::open, false, 3},
      {"too many links", ELOOP, FileOp::open, false, 3},
      {"process out of descriptors", EMFILE, FileOp::open, false, 4},
      {"system out of descriptors", ENFILE, FileOp::create, false, 4},
      {"permission", EACCES, FileOp::open, false, 5},
      {"not permitted", EPERM, FileOp::create, false, 5},
      {"read-only filesystem", EROFS, FileOp::create, false, 5},
      {"a directory", EISDIR, FileOp::open, false, 5},
      {"disk full on write", ENOSPC, FileOp::write, false, 101},
      {"disk full on sync", ENOSPC, FileOp::sync, false, 101},
      {"disk full on close", ENOSPC, FileOp::close, false, 101},
      {"file too large on write", EFBIG, FileOp::write, false, 101},
      {"quota on write", EDQUOT, FileOp::write, false, 101},
      {"quota on create", EDQUOT, FileOp::create, false, 101},
      {"file too large on open", EFBIG, FileOp::open, false, 31},
      {"hardware fault on read", EIO, FileOp::read, false, 30},
      {"hardware fault on write", EIO, FileOp::write, false, 29},
      {"hardware fault on sync", EIO, FileOp::sync, false, 29},
      {"out of memory in the kernel", ENOMEM, FileOp::open, false, 203},
      {"anything else", EINVAL, FileOp::read, false, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(runtime::dos_error_from_errno(c.err, c.op, c.missing_directory), c.expected);
  }
}

TEST(IoStatusTest, DescribesTheFailureInPlainWords) {
  // With an errno of 0 there is no system message, so the detail follows the colon directly.
  runtime::IoFailure short_read{
      100, FileOp::read, "x:\\bbs\\ids.bbs", "/srv/bbs/ids.bbs", 0, "short record, 50 of 177 bytes"};
  EXPECT_EQ(runtime::describe(short_read),
            "read x:\\bbs\\ids.bbs (/srv/bbs/ids.bbs): short record, 50 of 177 bytes");

  // With a nonzero errno the system's message comes first and the detail follows after a comma.
  runtime::IoFailure full{
      101, FileOp::write, "x:\\bbs\\idsnew.bbs", "/srv/bbs/idsnew.bbs", ENOSPC, "46 of 65490 bytes stored"};
  EXPECT_EQ(runtime::describe(full), std::string("write x:\\bbs\\idsnew.bbs (/srv/bbs/idsnew.bbs): ") +
                                         std::strerror(ENOSPC) + ", 46 of 65490 bytes stored");
}

}  // namespace
