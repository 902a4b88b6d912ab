#include "runtime/run_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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

void say_first() { std::fputs("first handler\n", stderr); }
void say_second() { std::fputs("second handler\n", stderr); }

TEST(RunErrorDeathTest, HandlersRunBeforeTheReportThenExitWithTheCode) {
  const auto here = std::source_location::current();
  const std::string report = runtime::format_report(100, runtime::place_of(here));
  EXPECT_EXIT(
      {
        runtime::add_exit_handler(say_first);
        runtime::add_exit_handler(say_second);
        runtime::run_time_error(100, "read x:\\bbs\\ids.bbs (/tmp/ids.bbs): short record", here);
      },
      ExitedWithCode(100),
      "^second handler\nfirst handler\n" + report.substr(0, report.size() - 1) +
          "\\.\nread x:.bbs.ids.bbs \\(/tmp/ids.bbs\\): short record\n$");
}

void present_marked(std::string_view report, std::string_view detail) {
  std::fprintf(stderr, "[%.*s|%.*s]", static_cast<int>(report.size()), report.data(),
               static_cast<int>(detail.size()), detail.data());
}

TEST(RunErrorDeathTest, AnInstalledPresenterShowsTheReport) {
  EXPECT_EXIT(
      {
        runtime::set_error_presenter(present_marked);
        runtime::run_time_error(2, "open failed");
      },
      ExitedWithCode(2), "^\\[Runtime error 002 at 0F01:[0-9A-F]{4}\\.\\|open failed\\]$");
}

TEST(RunErrorDeathTest, TerminateRunsTheHandlersWithoutAMessage) {
  EXPECT_EXIT(
      {
        runtime::add_exit_handler(say_first);
        runtime::terminate(255);
      },
      ExitedWithCode(255), "^first handler\n$");
}

TEST(RunErrorDeathTest, ANormalExitRunsTheHandlersOnce) {
  EXPECT_EXIT(
      {
        runtime::add_exit_handler(say_first);
        runtime::run_exit_handlers();
        std::exit(0);
      },
      ExitedWithCode(0), "^first handler\n$");
}

}  // namespace
