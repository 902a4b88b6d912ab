// The caption row: what the status says in each state, the order in which
// its parts give way where the row is too narrow (the title first, then the
// key hint, then the rows, the rows-not-kept notice last), a title whose cut
// stays put while only the numbers change, and the search prompt.

#include "window/caption.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "window/screen.h"

namespace window {
namespace {

using Notice = WindowStatus::Notice;
using Hint = WindowStatus::Hint;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The purge's screen after `lines` report lines, in a view of 79 x `height`.
std::unique_ptr<Screen> purge_screen(int lines, int height = 22) {
  auto screen = Screen::create(80, 400);
  screen->set_view_size(79, height);
  for (int n = 1; n <= lines; ++n) screen->write(bytes_of("line " + std::to_string(n) + "\r\n"));
  return screen;
}

std::vector<std::string> texts(const std::vector<StatusPart>& parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) out.push_back(part.text);
  return out;
}

TEST(CaptionTest, StatusPartsSayWhereTheViewIsWhatToPressAndWhatWasLost) {
  auto lost = purge_screen(612, 39);  // 213 rows have left the ring of 400
  auto whole = purge_screen(50, 39);
  struct Case {
    const char* label;
    const Screen* screen;
    WindowStatus status;
    std::vector<std::string> parts;
  };
  WindowStatus running;
  running.hint = Hint::ctrl_c_to_stop;
  WindowStatus stopped;
  stopped.hint = Hint::q_to_close;
  stopped.note = "interrupted: new file incomplete";
  WindowStatus not_found = stopped;
  not_found.notice = Notice::not_found;
  not_found.pattern = "barbara brown";
  WindowStatus at_top;
  at_top.hint = Hint::q_to_close;
  at_top.notice = Notice::at_top;
  WindowStatus wrapped;
  wrapped.hint = Hint::press_a_key;
  wrapped.notice = Notice::wrapped;
  const Case cases[] = {
      {"while the purge runs",
       lost.get(),
       running,
       {"Ctrl+C to stop", "rows 362-399/399", "+213 earlier rows not kept"}},
      {"stopped",
       lost.get(),
       stopped,
       {"interrupted: new file incomplete", "q to close", "rows 362-399/399", "+213 earlier rows not kept"}},
      // The notice that tells of the rows not kept stands for its part.
      {"not found where rows were lost",
       lost.get(),
       not_found,
       {"not found in the 399 rows kept (+213 not kept)", "interrupted: new file incomplete", "q to close",
        "rows 362-399/399"}},
      {"not found",
       whole.get(),
       not_found,
       {"not found: barbara brown", "interrupted: new file incomplete", "q to close", "rows 13-50/50"}},
      {"at the top where rows were lost",
       lost.get(),
       at_top,
       {"top of the 399 rows kept (+213 not kept)", "q to close", "rows 362-399/399"}},
      {"at the top of all rows", whole.get(), at_top, {"q to close", "rows 13-50/50"}},
      {"wrapped", whole.get(), wrapped, {"search wrapped", "press a key", "rows 13-50/50"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(texts(status_parts(*c.screen, c.status)), c.parts);
  }
  // Nothing written yet: no rows to tell of.
  auto empty = Screen::create(80, 25);
  EXPECT_EQ(status_parts(*empty, {}), std::vector<StatusPart>{});
}

TEST(CaptionTest, EachPartIsGivenTheRoomOfItsWidestNumbers) {
  auto screen = purge_screen(612);
  WindowStatus status;
  status.hint = Hint::q_to_close;
  const auto parts = status_parts(*screen, status);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], (StatusPart{"q to close", 10, StatusPart::hint}));
  // Three numbers of at most the screen's 400 rows: three digits each.
  EXPECT_EQ(parts[1], (StatusPart{"rows 379-399/399", 16, StatusPart::rows}));
  screen->set_view_origin(0, 0);
  EXPECT_EQ(status_parts(*screen, status)[1], (StatusPart{"rows 1-22/399", 16, StatusPart::rows}));
  // A count of rows lost: as many digits' room, and more where it has more.
  EXPECT_EQ(parts[2], (StatusPart{"+213 earlier rows not kept", 26, StatusPart::not_kept}));
  auto many = purge_screen(10400);
  EXPECT_EQ(status_parts(*many, status)[2],
            (StatusPart{"+10001 earlier rows not kept", 28, StatusPart::not_kept}));
}

TEST(CaptionTest, TheTitleGivesWayFirstThenTheHintThenTheRowsAndTheNoticeOfLostRowsLast) {
  const std::string title = "(Inactive /home/sysop/board/tools/bin/acctsweep)";  // 48 characters
  const StatusPart hint{"q to close", 10, StatusPart::hint};
  const StatusPart rows{"rows 379-399/399", 16, StatusPart::rows};
  const StatusPart lost{"+162 earlier rows not kept", 26, StatusPart::not_kept};
  const StatusPart note{"interrupted: new file incomplete", 32, StatusPart::note};
  const std::string status = "q to close  rows 379-399/399  +162 earlier rows not kept";
  struct Case {
    std::vector<StatusPart> parts;
    std::size_t room;
    std::string text;
  };
  // Each part is given its widest form's room: a part narrower than that
  // leaves the difference as spaces before the status.
  const Case cases[] = {
      {{hint, rows, lost}, 120, title + std::string(120 - 48 - 56, ' ') + status},
      // The title gives way first, in its middle, keeping the program's
      // name, down to 12 characters (80 columns, once a purge that lost rows
      // has finished: room for all) ...
      {{hint, rows, lost}, 90, "(Inactive /home/...in/acctsweep)  " + status},
      {{hint, rows, lost}, 75, "(Ina...acctsweep)  " + status},
      // ... then the hint ...
      {{hint, rows, lost}, 60, "(...acctsweep)  rows 379-399/399  +162 earlier rows not kept"},
      // ... then the rows, and the notice goes last, shortened itself where
      // even it does not fit.
      {{hint, rows, lost}, 44, "(In...acctsweep)  +162 earlier rows not kept"},
      {{hint, rows, lost}, 40, "(In...sweep)  +162 earlier rows not kept"},
      {{hint, rows, lost}, 32, "(In...sweep)  +162 ...s not kept"},
      {{hint, rows, lost}, 20, "(Inac...n/acctsweep)"},
      // The note (an interrupted purge at 80 columns) gives way before the
      // notice of the rows not kept, after the hint and the rows.
      {{note, hint, rows, lost},
       75,
       "...acctsweep)  interrupted: new file incomplete  +162 earlier rows not kept"},
      {{note, hint, rows, lost}, 60, "(Inactive /home/...in/acctsweep)  +162 earlier rows not kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    const std::string text = caption_text(title, c.parts, c.room);
    EXPECT_LE(text.size(), c.room);
    EXPECT_EQ(text, c.text);
  }
  // A short title is never padded out to the least room.
  EXPECT_EQ(caption_text("Pager", {hint, rows}, 40),
            "Pager" + std::string(7, ' ') + "q to close  rows 379-399/399");
}

TEST(CaptionTest, TheTitlesCutStaysPutWhileOnlyTheNumbersChange) {
  const std::string title = "(Inactive /home/sysop/board/tools/bin/acctsweep)";
  WindowStatus status;
  status.hint = Hint::q_to_close;
  std::set<std::string> cuts;
  auto cut_at = [&](const Screen& screen) {
    const std::string text = caption_text(title, status_parts(screen, status), 75);
    cuts.insert(text.substr(0, text.find("  ")));
  };
  // Scrolling through the whole ring ...
  auto screen = purge_screen(612);
  for (int top = 0; top <= screen->end_view_top(); ++top) {
    screen->set_view_origin(top, 0);
    cut_at(*screen);
  }
  // ... and while rows come in and leave it.
  for (int lines = 500; lines <= 1398; lines += 7) cut_at(*purge_screen(lines));
  EXPECT_EQ(cuts, std::set<std::string>{"(Ina...acctsweep)"});
}

TEST(CaptionTest, PromptKeepsItsMarkAndTheEndOfAPatternLongerThanTheRow) {
  const StatusPart rows{"rows 1-22/50", 16, StatusPart::rows};
  WindowStatus status;
  status.prompt = true;
  status.prompt_text = "barbara";
  EXPECT_EQ(prompt_caption(status, {rows}, 40), "/barbara_" + std::string(40 - 9 - 12, ' ') + "rows 1-22/50");
  // The status gives way, never the pattern.
  status.prompt_forward = false;
  EXPECT_EQ(prompt_caption(status, {rows}, 20), "?barbara_  ro...2/50");
  EXPECT_EQ(prompt_caption(status, {rows}, 16), "?barbara_");
  status.prompt_text = "a pattern longer than the row";
  EXPECT_EQ(prompt_caption(status, {rows}, 16), "?r than the row_");
  EXPECT_EQ(prompt_caption(status, {rows}, 16).size(), 16u);
  EXPECT_EQ(prompt_caption(status, {}, 1), "?");
  EXPECT_EQ(prompt_caption(status, {}, 0), "");
}

TEST(CaptionTest, ShortenedInTheMiddle) {
  const std::string path = "/home/sysop/board/tools/bin/acctsweep";
  // The program's name stays whole as long as it can: the word Inactive
  // gives way first, then the rest of the path.
  EXPECT_EQ(shorten_caption(inactive_caption(path), 30), "(Inactive /home...n/acctsweep)");
  EXPECT_EQ(shorten_caption(inactive_caption(path), 23), "(Inactive ...acctsweep)");
  EXPECT_EQ(shorten_caption(inactive_caption(path), 13), "...acctsweep)");
  EXPECT_EQ(shorten_caption(inactive_caption(path), 12), "(In...sweep)");
  EXPECT_EQ(shorten_middle(path, 12), "...acctsweep");
  EXPECT_EQ(shorten_middle("abcdefghij", 10), "abcdefghij");
  EXPECT_EQ(shorten_middle("abcdefghij", 7), "a...hij");
  EXPECT_EQ(shorten_middle("abcdefghij", 3), "hij");
}

}  // namespace
}  // namespace window
