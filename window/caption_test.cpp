// The caption row: what the status says in each state, the order in which
// its parts give way where the row is too narrow (the title first, down to a
// floor that keeps "Inactive" and the program's name; then the short forms;
// then the rows, a program's summary, the rows not kept, the key hint, the
// search's notice, the note of a stop last), a title whose cut stays put while only the numbers
// change, also past a thousand rows not kept, and the search prompt.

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

}  // namespace

void PrintTo(const StatusPart& part, std::ostream* out) {
  *out << "{\"" << part.text << "\", " << part.width << ", rank " << int(part.rank) << ", \""
       << part.short_text << "\", " << part.short_width << "}";
}

namespace {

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
  running.hint = Hint::ctrl_c_or_close_to_stop;
  WindowStatus listing;
  listing.hint = Hint::ctrl_c_to_stop;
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
       {"Ctrl+C or close box: stop", "rows 362-399/399", "+213 earlier rows not kept"}},
      {"while a listing runs, whose close box does not stop it",
       whole.get(),
       listing,
       {"Ctrl+C to stop", "rows 13-50/50"}},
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
  // A count of rows lost: six digits' room in either form, and more where
  // it has more.
  EXPECT_EQ(parts[2],
            (StatusPart{"+213 earlier rows not kept", 29, StatusPart::not_kept, "+213 not kept", 16}));
  EXPECT_EQ(status_parts(*purge_screen(63356), status)[2],
            (StatusPart{"+62957 earlier rows not kept", 29, StatusPart::not_kept, "+62957 not kept", 16}));
  EXPECT_EQ(
      status_parts(*purge_screen(1000400), status)[2],
      (StatusPart{"+1000001 earlier rows not kept", 30, StatusPart::not_kept, "+1000001 not kept", 17}));
  // One row lost: "row", in the room of "rows", so that the cut stays put
  // when the second leaves.
  EXPECT_EQ(status_parts(*purge_screen(400), status)[2],
            (StatusPart{"+1 earlier row not kept", 29, StatusPart::not_kept, "+1 not kept", 16}));
  // A notice that tells of the rows not kept has a short form too.
  status.notice = Notice::not_found;
  EXPECT_EQ(status_parts(*screen, status)[0],
            (StatusPart{"not found in the 399 rows kept (+213 not kept)", 49, StatusPart::notice,
                        "not found (+213 not kept)", 28}));
}

// A large board (62,957 rows not kept) in the caption of a terminal of 80
// columns (75 characters beside the close box) and others: the key hint and
// the note of a stop stay longest, the rows not kept take their short form
// before any part gives way, and the word "Inactive" stays with the
// program's name.
TEST(CaptionTest, TheKeyHintAndTheNoteOutrankTheRowsAndTheNotice) {
  const std::string path = "/home/sysop/board/tools/bin/acctsweep";
  const std::string inactive = inactive_caption(path);
  auto board = purge_screen(63356);
  WindowStatus running;
  running.hint = Hint::ctrl_c_or_close_to_stop;
  WindowStatus stopped;
  stopped.hint = Hint::q_to_close;
  stopped.note = "interrupted: new file incomplete";
  WindowStatus done;
  done.hint = Hint::q_to_close;
  WindowStatus not_found = done;
  not_found.notice = Notice::not_found;
  not_found.pattern = "jose";
  struct Case {
    const char* label;
    std::string title;
    const WindowStatus& status;
    std::size_t room;
    std::string text;
  };
  const Case cases[] = {
      // Room for all: each part given its widest numbers' room, the title cut
      // to what is left.
      {"running, wide", path, running, 120,
       path + std::string(10, ' ') +
           "Ctrl+C or close box: stop  rows 379-399/399  +62957 earlier rows not kept"},
      {"running, 90", path, running, 90,
       "/h...acctsweep   Ctrl+C or close box: stop  rows 379-399/399  +62957 earlier rows not kept"},
      // At 80 columns: the short notice, and the hint stays.
      {"running, 80 columns", path, running, 75,
       "...acctsweep   Ctrl+C or close box: stop  rows 379-399/399  +62957 not kept"},
      {"running, 60", path, running, 60, "/ho...acctsweep   Ctrl+C or close box: stop  +62957 not kept"},
      {"running, 50", path, running, 50, "/home/.../bin/acctsweep  Ctrl+C or close box: stop"},
      {"running, 38", path, running, 38, "/home/sysop/board/tools/bin/acctsweep"},
      // After Ctrl+C: the rows give way, then the short notice; the note and
      // the hint stay, beside "(Inactive" and the program's name.
      {"stopped, 100", inactive, stopped, 100,
       "(Inactive /home/s...s/bin/acctsweep)   interrupted: new file incomplete  q to close  +62957 not "
       "kept"},
      {"stopped, 80 columns", inactive, stopped, 75,
       "(Inactive /home.../acctsweep)  interrupted: new file incomplete  q to close"},
      {"stopped, 60", inactive, stopped, 60, "(Inactive /ho...acctsweep)  interrupted: new file incomplete"},
      {"finished, 80 columns", inactive, done, 75,
       "(Inactive /hom...acctsweep)   q to close  rows 379-399/399  +62957 not kept"},
      {"finished, 60", inactive, done, 60, "(Inactive /home...n/acctsweep)   q to close  +62957 not kept"},
      // A search's notice outranks the hint.
      {"not found, 80 columns", inactive, not_found, 75,
       "(Inactive /home/...bin/acctsweep)   not found (+62957 not kept)  q to close"},
      {"not found, 60", inactive, not_found, 60,
       "(Inactive /home...n/acctsweep)   not found (+62957 not kept)"},
      // A last part left that does not fit is never cut: the title has the row.
      {"stopped, 57", inactive, stopped, 57, "(Inactive ...acctsweep)  interrupted: new file incomplete"},
      {"stopped, 56", inactive, stopped, 56, "(Inactive /home/sysop/board/tools/bin/acctsweep)"},
      {"finished, 35", inactive, done, 35, "(Inactive ...acctsweep)  q to close"},
      {"finished, 34", inactive, done, 34, "(Inactive /home/.../bin/acctsweep)"},
      {"stopped, 20", inactive, stopped, 20, "(Inac...n/acctsweep)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = caption_text(c.title, status_parts(*board, c.status), c.room);
    EXPECT_LE(text.size(), c.room);
    EXPECT_EQ(text, c.text);
  }
  // A short title is never padded out to the least room.
  const StatusPart hint{"q to close", 10, StatusPart::hint};
  const StatusPart rows{"rows 379-399/399", 16, StatusPart::rows};
  EXPECT_EQ(caption_text("Pager", {hint, rows}, 40),
            "Pager" + std::string(7, ' ') + "q to close  rows 379-399/399");
}

// A program's summary (the purge's slots freed) takes its short form with
// the others, and gives way after the view's rows, before the rows not
// kept: at 80 columns the finished purge says how many slots it freed.
TEST(CaptionTest, TheSummaryGivesWayAfterTheRowsBeforeTheRowsNotKept) {
  const std::string inactive = inactive_caption("/home/sysop/board/tools/bin/acctsweep");
  auto board = purge_screen(63356);
  WindowStatus done;
  done.hint = Hint::q_to_close;
  done.summary = "61873 of 63356 slots freed";
  done.short_summary = "61873/63356 freed";
  const std::vector<std::string> all = {"61873 of 63356 slots freed", "q to close", "rows 379-399/399",
                                        "+62957 earlier rows not kept"};
  EXPECT_EQ(texts(status_parts(*board, done)), all);
  struct Case {
    std::size_t room;
    std::string text;
  };
  const Case cases[] = {
      {140,
       "(Inactive /home/sysop/board/tools/bin/acctsweep)      61873 of 63356 slots freed  q to close  rows "
       "379-399/399  +62957 earlier rows not kept"},
      {100,
       "(Inactive /home/...bin/acctsweep)   61873/63356 freed  q to close  rows 379-399/399  +62957 not "
       "kept"},
      // The rows give way first ...
      {75, "(Inactive /ho...acctsweep)   61873/63356 freed  q to close  +62957 not kept"},
      // ... then the summary.
      {60, "(Inactive /home...n/acctsweep)   q to close  +62957 not kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    EXPECT_EQ(caption_text(inactive, status_parts(*board, done), c.room), c.text);
  }
}

TEST(CaptionTest, TheFloorOfTheTitleKeepsInactiveAndTheProgramsName) {
  EXPECT_EQ(caption_floor("/home/sysop/board/tools/bin/acctsweep"), 12u);
  EXPECT_EQ(caption_floor("Pager"), 5u);
  EXPECT_EQ(caption_floor("(Inactive /home/sysop/board/tools/bin/acctsweep)"), 23u);
  EXPECT_EQ(shorten_caption("(Inactive /home/sysop/board/tools/bin/acctsweep)", 23),
            "(Inactive ...acctsweep)");
  EXPECT_EQ(caption_floor("(Inactive Zarnu Modem BBS User ID Listing Part 1)"), 23u);
  EXPECT_EQ(shorten_caption("(Inactive Zarnu Modem BBS User ID Listing Part 1)", 23),
            "(Inactive Zar...Part 1)");
  EXPECT_EQ(caption_floor("(Inactive Pager)"), 16u);
  EXPECT_EQ(caption_floor("(Inactive /usr/local/bin/a_program_with_a_long_name)"), 40u);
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
  // ... and while rows come in and leave it, the count of those not kept
  // gaining digits up to six.
  for (int lines = 500; lines <= 1398; lines += 7) cut_at(*purge_screen(lines));
  auto big = purge_screen(400);
  for (int lines = 400; lines <= 200'400; ++lines) {
    big->write(bytes_of("line\r\n"));
    if (lines % 997 == 0 || lines == 1399 || lines == 10399 || lines == 100399) cut_at(*big);
  }
  EXPECT_EQ(cuts, std::set<std::string>{"(Inactive /hom...acctsweep)"});
}

TEST(CaptionTest, PromptKeepsItsMarkAndTheEndOfAPatternLongerThanTheRow) {
  const StatusPart rows{"rows 1-22/50", 16, StatusPart::rows};
  WindowStatus status;
  status.prompt = true;
  status.prompt_text = "barbara";
  EXPECT_EQ(prompt_caption(status, {rows}, 40), "/barbara_" + std::string(40 - 9 - 12, ' ') + "rows 1-22/50");
  // The status gives way, never the pattern.
  status.prompt_forward = false;
  EXPECT_EQ(prompt_caption(status, {rows}, 23), "?barbara_  rows 1-22/50");
  EXPECT_EQ(prompt_caption(status, {rows}, 22), "?barbara_");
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
