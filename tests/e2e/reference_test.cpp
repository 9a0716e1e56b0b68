// The reference screens on a real terminal: the key help left with an arrow
// that then moves the selection, and the MCI chart paged through to the
// list again.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "e2e/harness.h"

namespace nimbrel::e2e {
namespace {

constexpr int kAnsiBrightYellow = 11;  // the PC's yellow
constexpr int kAnsiBrightBlue = 12;    // the PC's light blue
constexpr std::string_view kFooter = " *** End Of Help - Press Enter";

// The list shows lines top..top+22 on screen rows 2 to 24, `current`
// highlighted.
bool ShowsList(const PtyProgram& p, int top, int current) {
  for (int row = 2; row <= 24; ++row) {
    const int line = top + row - 2;
    if (p.Row(row) != "Line " + std::to_string(line)) return false;
    if ((p.Cell(1, row).background == kAnsiBlue) != (line == current)) return false;
  }
  return p.Row(25) == kPrompt;
}

TEST(Reference, HelpLeftWithDownRestoresTheListAndMovesDown) {
  const struct {
    const char* name;
    std::string_view key;
  } openers[] = {{"?", "?"}, {"F5", "\x1b[15~"}};
  for (const auto& opener : openers) {
    SCOPED_TRACE(opener.name);
    LanguageDir dir(NumberedLines(40));
    PtyProgram p(RunIn(dir));
    ASSERT_TRUE(p.WaitFor([&] { return ShowsList(p, 1, 1); })) << p.ScreenText();
    const std::string title = p.Row(1);

    p.Send(opener.key);
    ASSERT_TRUE(p.WaitFor([&] { return p.Row(23) == kFooter; })) << p.ScreenText();
    EXPECT_EQ(p.Row(2), "Nimbrel v1.2 Help -");
    EXPECT_EQ(p.Row(4), "Down Arrow  - Move down one string");
    EXPECT_EQ(p.Row(11), "~           - List ~XX (MCI) Codes");
    EXPECT_EQ(p.Row(21), "`@x : @ = 8 Blink, @ = 0-7 = Blue to White");
    EXPECT_EQ(p.Row(24), "");
    EXPECT_EQ(p.Row(1), title);
    EXPECT_EQ(p.Row(25), kPrompt);

    // The arrow leaves the page; its scan code then moves the selection.
    p.Send(kDown);
    ASSERT_TRUE(p.WaitFor([&] { return ShowsList(p, 1, 2); })) << p.ScreenText();
    EXPECT_EQ(p.Row(1), title);
    QuitWithoutSaving(p);
  }
}

TEST(Reference, ChartPagesThroughTwelveKeysBackToTheList) {
  // The first and last line of each page, blanks at their ends trimmed:
  // rows 1 to 22 of the window (screen rows 2 to 23); the first page ends a
  // row higher.
  const struct {
    std::string_view first;
    std::string_view last;
  } pages[] = {
      {"                          MCI Code Reference Chart", "            if locked = locked rate"},
      {"            if locked = locked rate", "  CO     Time Online/Active (hh:mm:ss) ~CO"},
      {"  CO     Time Online/Active (hh:mm:ss) ~CO",
       "         (this will not be useful until YYYY dates are active)"},
      {"  ED     Convert YYYY date to YY date in date string",
       "            (defined in base setup)"},
      {"            (CD-ROM areas only)", ""},
      {"  Offline mail (QWK) user settings", "  QF     message from name"},
      {"  QD     message date", "  SC     Clear Screen"},
      {"  SC     Clear Screen", "  SY     Wait/Delay 250ms              ~SY"},
      {"  SX     Event Minutes                 ~SX", "  TR     Total Illegal Logons          ~TR"},
      {"  TP     Total Calls                   ~TP", "  UM     Mailbox Status                ~UM"},
      {"  UL     Last Name                     ~UL", "  VF     Full Line Input (On/Off)      ~VF"},
      {"  VC     Clear Screen w/Msgs (On/Off)  ~VC", "  VX     Expert Mode (On/Off)          ~VX"},
  };
  LanguageDir dir(NumberedLines(40));
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(p.WaitFor([&] { return ShowsList(p, 1, 1); })) << p.ScreenText();
  const std::string title = p.Row(1);

  p.Send("~");
  for (std::size_t page = 0; page < std::size(pages); ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    const int lastRow = page == 0 ? 22 : 23;
    ASSERT_TRUE(p.WaitFor([&] {
      return p.Row(2) == pages[page].first && p.Row(lastRow) == pages[page].last;
    })) << p.ScreenText();
    for (int row = lastRow + 1; row <= 24; ++row) EXPECT_EQ(p.Row(row), "") << row;
    EXPECT_EQ(p.Row(1), title);
    EXPECT_EQ(p.Row(25), kPrompt);
    if (page == 0) {
      // Codes shown as typed, in the colours of their group.
      EXPECT_EQ(p.Row(21), "  CA     Baudrate                      ~CA");
      EXPECT_EQ(p.Cell(3, 9).foreground, kAnsiBrightYellow);
      EXPECT_EQ(p.Cell(3, 10).foreground, kAnsiBrightBlue);
    }
    p.Send("x");
  }
  ASSERT_TRUE(p.WaitFor([&] { return ShowsList(p, 1, 1); })) << p.ScreenText();
  EXPECT_EQ(p.Row(1), title);
  QuitWithoutSaving(p);
}

}  // namespace
}  // namespace nimbrel::e2e
