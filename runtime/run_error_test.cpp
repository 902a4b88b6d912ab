#include "runtime/run_error.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string_view>

namespace {

using ::testing::ExitedWithCode;

TEST(RunErrorTest, FormatsTheReportTemplate) {
  struct Case {
    std::uint16_t code;
    std::uint16_t module;
    std::uint16_t position;
    const char* expected;
  };
  const Case cases[] = {
      {100, 0x0003, 0x002A, "Runtime error 100 at 0003:002A."},
      {2, 0x0401, 0x0007, "Runtime error 002 at 0401:0007."},
      {203, 0xFFFF, 0xABCD, "Runtime error 203 at FFFF:ABCD."},
      {5, 0, 0, "Runtime error 005 at 0000:0000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(runtime::format_report(c.code, c.module, c.position), c.expected);
  }
}

// A place names the module of the file it is written in (by the table of
// runtime/place.h, which lists this file as 0F01) and the line; a file the
// table does not list is module 0.
TEST(RunErrorTest, APlaceNamesTheModuleOfItsFile) {
  const runtime::Place here = runtime::Place::here();
  EXPECT_EQ(here.module(), 0x0F01);
  EXPECT_EQ(here.position, __LINE__ - 2);
  EXPECT_EQ(runtime::module_of("/work/main/purge/main.cpp"), 0x0401);
  EXPECT_EQ(runtime::module_of("purge/main.cpp"), 0x0401);
  EXPECT_EQ(runtime::module_of("./output/plain_stream.cpp"), 0x0701);
  EXPECT_EQ(runtime::module_of("main.cpp"), 0);
  EXPECT_EQ(runtime::module_of("/src/xpurge/main.cpp"), 0);
  EXPECT_EQ(runtime::module_of("/work/main/purge/purge_rules.cpp"), 0);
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

// What reaches standard error cannot retitle or clear the terminal: every
// control byte, DEL, the C1 controls (U+0080 to U+009F, CSI and OSC among
// them, as UTF-8) and bytes that are not well-formed UTF-8 are shown as
// \xHH; printable text stays as it is, in any language.
TEST(RunErrorTest, ControlsAndBrokenUtf8AreShownEscaped) {
  struct Case {
    const char* label;
    std::string_view text;
    std::string_view shown;
  };
  const Case cases[] = {
      {"printable ASCII", "x:\\bbs\\ids.bbs ~", "x:\\bbs\\ids.bbs ~"},
      {"ESC and BEL", "\x1b]2;owned\x07", "\\x1b]2;owned\\x07"},
      {"a line feed", "a\nb", "a\\x0ab"},
      {"DEL",
       "a\x7f"
       "b",
       "a\\x7fb"},
      {"CSI as a C1 control",
       "\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},
      {"the first and the last C1 control", "\xc2\x80 \xc2\x9f", "\\xc2\\x80 \\xc2\\x9f"},
      {"a no-break space, just past the C1 controls", "\xc2\xa0", "\xc2\xa0"},
      {"letters of other languages", "M\xc3\x9cLLER \xe6\x97\xa5", "M\xc3\x9cLLER \xe6\x97\xa5"},
      {"a byte of code page 437", "J\x9aRGEN", "J\\x9aRGEN"},
      {"an overlong form", "\xc0\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"cut short at the end", "ab\xe6\x97", "ab\\xe6\\x97"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(runtime::visible(c.text), c.shown);
  }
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
