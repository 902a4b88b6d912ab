#include "runtime/run_error.h"

#include <gtest/gtest.h>
#include <unistd.h>

IDSTOOLS_MODULE(0x0F01);

namespace {

using ::testing::ExitedWithCode;

TEST(RunErrorTest, FormatsTheReportTemplate) {
  struct Case {
    std::uint16_t code;
    runtime::Place place;
    const char* expected;
  };
  const Case cases[] = {
      {100, {0x0003, 0x002A}, "Runtime error 100 at 0003:002A."},
      {2, {0x0401, 0x0007}, "Runtime error 002 at 0401:0007."},
      {203, {0xFFFF, 0xABCD}, "Runtime error 203 at FFFF:ABCD."},
      {5, {0, 0}, "Runtime error 005 at 0000:0000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(runtime::format_report(c.code, c.place), c.expected);
  }
}

// Module numbers are named by the source files themselves; this file names
// one for itself, and a name no file claimed is module 0.
TEST(RunErrorTest, NamesTheModuleASourceFileClaimed) {
  const auto here = std::source_location::current();
  EXPECT_EQ(runtime::module_of(here.file_name()), 0x0F01);
  EXPECT_EQ(runtime::place_of(here).module, 0x0F01);
  EXPECT_EQ(runtime::place_of(here).position, here.line());
  EXPECT_EQ(runtime::module_of("/work/main/purge/main.cpp"), 0);
  EXPECT_EQ(runtime::module_of("main.cpp"), 0);
}

// A run-time error, a stop and an end with a code are thrown to the
// program's stop point with what it needs to say and the code.
TEST(RunErrorTest, EndsAreThrownWithTheirReportAndCode) {
  using Kind = runtime::Ending::Kind;
  auto ending_of = [](void (*end)()) -> runtime::Ending {
    try {
      end();
    } catch (const runtime::Ending& ending) {
      return ending;
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
  };
  const runtime::Ending error =
      ending_of([] { runtime::run_time_error(100, "read x:\\ids.bbs: \x1b[2J short"); });
  EXPECT_EQ(error.kind, Kind::run_time_error);
  EXPECT_EQ(error.code, 100);
  EXPECT_TRUE(error.report.starts_with("Runtime error 100 at 0F01:")) << error.report;
  EXPECT_EQ(error.detail, "read x:\\ids.bbs: \\x1b[2J short") << "shown as visible() shows it";

  const runtime::Ending stop = ending_of([] { runtime::stop_program(); });
  EXPECT_EQ(stop.kind, Kind::stop);
  EXPECT_EQ(stop.code, 255);
  const runtime::Ending exit = ending_of([] { runtime::terminate(64); });
  EXPECT_EQ(exit.kind, Kind::exit);
  EXPECT_EQ(exit.code, 64);
}

TEST(RunErrorDeathTest, TheReportGoesToStandardErrorAsTwoLines) {
  EXPECT_EXIT(
      {
        runtime::write_report("Runtime error 002 at 0401:0007.", "open x:\\bbs\\ids.bbs: No such file");
        _exit(2);
      },
      ExitedWithCode(2), "^Runtime error 002 at 0401:0007\\.\nopen x:.bbs.ids\\.bbs: No such file\n$");
  EXPECT_EXIT(
      {
        runtime::write_out_of_memory_report();
        _exit(203);
      },
      ExitedWithCode(203), "^Runtime error 203 at 0102:[0-9A-F]{4}\\.\nout of memory\n$");
}

}  // namespace
