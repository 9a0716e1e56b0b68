#include "mci/view.h"

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "support/view_search_fixture.h"

namespace nimbrel {
namespace {

using test::ProgramScreen;
using test::SameCells;
using test::ScreenRow;

constexpr int kHeaderRow = 3;   // screen row of the header
constexpr int kPreviewRow = 4;  // screen row where the preview starts

TEST(ViewDisplayText, ControlCodesAndNotes) {
  const struct {
    std::string line;
    std::string display;
  } cases[] = {
      {"12345Hi~SGthere~SRX~SMend", "12345Hi\athere\rX\r\nend"},
      // Only the upper-case forms act; other MCI codes and colour codes stay.
      {"12345~sg~Sr~sM~UH~CA`1E|04", "12345~sg~Sr~sM~UH~CA`1E|04"},
      // A tilde that starts no code is copied, and the scan goes on behind it.
      {"~~SM~S", "~\r\n~S"},
      {"~SG~SG", "\a\a"},
      {"", ""},
      {"12345", "12345"},
      {"ab", "ab"},
      {";a~SG", "XXXX This line is a comment and is ignored By Vantrell"},
      {";", "XXXX This line is a comment and is ignored By Vantrell"},
      {"12345$run", "XXXX Special CHARACTER - Script Will Be Run!"},
      {"12345@file", "XXXX Special CHARACTER - File Will Be Displayed!"},
      // A later test overrides an earlier one.
      {";2345$", "XXXX Special CHARACTER - Script Will Be Run!"},
      {";2345@", "XXXX Special CHARACTER - File Will Be Displayed!"},
      // The columns are those of the line, not of the display text.
      {"~SM345$", "\r\n345$"},
      {"$2345", "$2345"},
      {"1234@", "1234@"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ViewDisplayText(c.line).ToString(), c.display);
  }
}

TEST(ViewShownText, DropsFiveAndFrames) {
  EXPECT_EQ(ViewShownText("12345Hello").ToString(), "`07Hello`07");
  EXPECT_EQ(ViewShownText("12345").ToString(), "`07`07");
  EXPECT_EQ(ViewShownText("").ToString(), "`07`07");
  // 255 characters: the closing code loses its last character.
  const std::string full(255, 'a');
  EXPECT_EQ(ViewShownText(full).ToString(), "`07" + std::string(250, 'a') + "`0");
  EXPECT_EQ(ViewShownText(full.substr(1)).ToString(), "`07" + std::string(249, 'a') + "`07");
}

// A screen of 30 lines with the line under test current on row 5.
struct ViewTest : ::testing::Test {
  ProgramScreen screen{test::NumberedTexts(30)};

  // Views line 9 holding text and gives the console as it stood when the
  // key was read.
  Console ViewLine(const std::string& text, std::uint16_t key = 'x') {
    Prepare(text);
    return View(key);
  }
  void Prepare(const std::string& text) {
    screen.lines.At(9) = Line(text);
    screen.Show(5, 9);
  }
  Console View(std::uint16_t key = 'x') {
    screen.keys.Key(key);
    ViewCurrent(screen.pc, screen.list, screen.lines, screen.scratch);
    EXPECT_EQ(screen.keys.atRead.size(), 1u);
    return screen.keys.atRead.empty() ? Console{} : screen.keys.atRead.back();
  }
};

TEST_F(ViewTest, ShowsTheLineUnderTheHeader) {
  const struct {
    std::string line;
    std::vector<std::string> rows;  // from the preview's first row on
    unsigned bells;
  } cases[] = {
      {"12345Hello~SMWorld~SRAB~SG", {"Hello", "ABrld", ""}, 1},
      {"12345~SGa~SGb", {"ab", ""}, 2},
      {"12345~sm~sg~sr ~UH ~CA", {"~sm~sg~sr ~UH ~CA", ""}, 0},
      {"12345`1ECol|04ours", {"Colours", ""}, 0},
      // The cut is of the display text: a code in the prefix moves it.
      {"~SMabcdefg", {"defg", ""}, 0},
      {"~SGabcdefg", {"efg", ""}, 0},
      {"abcde", {""}, 0},
      {"", {""}, 0},
      {";ab~SGcd", {"This line is a comment and is ignored By Vantrell", ""}, 0},
      {";bcde$", {"Special CHARACTER - Script Will Be Run!", ""}, 0},
      {"abcde@", {"Special CHARACTER - File Will Be Displayed!", ""}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    screen.keys.atRead.clear();
    const std::uint32_t bellsBefore = screen.pc.console.bellCount;
    const Console shown = ViewLine(c.line);
    EXPECT_EQ(ScreenRow(shown, 2), "");
    EXPECT_EQ(ScreenRow(shown, kHeaderRow), "String Will Look Like :");
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(ScreenRow(shown, kPreviewRow + static_cast<int>(i)), c.rows[i]) << i;
    }
    for (int row = kPreviewRow + static_cast<int>(c.rows.size()); row <= 24; ++row) {
      EXPECT_EQ(ScreenRow(shown, row), "") << row;
    }
    EXPECT_EQ(screen.pc.console.bellCount - bellsBefore, c.bells);
  }
}

TEST_F(ViewTest, ColourCodesActAndTheTextEndsInLightGrey) {
  const Console shown = ViewLine("12345`1EAB|04C");
  EXPECT_EQ(ConsoleCell(shown, 1, kPreviewRow).attr, 0x1E);
  EXPECT_EQ(ConsoleCell(shown, 3, kPreviewRow).attr, 0x14);
  EXPECT_EQ(shown.attr, kAttrNormal);
}

TEST_F(ViewTest, FullLineLosesItsClosingCode) {
  const Console shown = ViewLine("12345`1E" + std::string(247, 'x'));
  // 247 characters from column 1 of the preview: three full rows and 7.
  EXPECT_EQ(ScreenRow(shown, kPreviewRow + 3), std::string(7, 'x'));
  EXPECT_EQ(shown.attr, 0x1E);
}

TEST_F(ViewTest, SlidesTheListOutOneRowAPause) {
  Prepare("12345x");
  const Console before = screen.pc.console;
  View();
  ASSERT_EQ(screen.keys.pauses, std::vector<int>(23, 10));
  ASSERT_EQ(screen.keys.atPause.size(), 23u);
  for (int k = 0; k < 23; ++k) {
    SCOPED_TRACE(k);
    const Console& at = screen.keys.atPause[static_cast<std::size_t>(k)];
    // k rows inserted so far: the list has moved down by k rows.
    for (int row = 1; row <= k; ++row) EXPECT_EQ(ScreenRow(at, row + 1), "");
    EXPECT_EQ(ScreenRow(at, k + 2), "Line 5");
    EXPECT_TRUE(SameCells(at, before, 1, 1));
    EXPECT_TRUE(SameCells(at, before, 25, 25));
  }
}

TEST_F(ViewTest, RedrawsTheListAsItWas) {
  Prepare("12345Hello~SM~SM~SMthere");
  const Console before = screen.pc.console;
  const ListWindow list = screen.list;
  const Console shown = View();
  EXPECT_TRUE(SameCells(shown, before, 1, 1));
  EXPECT_TRUE(SameCells(shown, before, 25, 25));
  EXPECT_TRUE(SameCells(screen.pc.console, before, 1, 25));
  EXPECT_EQ(screen.pc.console.attr, kAttrNormal);
  EXPECT_EQ(screen.pc.console.windowTop, 2);
  EXPECT_EQ(screen.pc.console.windowBottom, 24);
  EXPECT_EQ(screen.list.TopLine, list.TopLine);
  EXPECT_EQ(screen.list.CurrentLine, list.CurrentLine);
  // The redraw's row loop leaves the last row's text behind.
  EXPECT_EQ(screen.scratch.WorkLine.ToString(), "Line 27");
}

TEST_F(ViewTest, PreviewScrollsInsideTheListWindow) {
  std::string text = "12345";
  for (int i = 0; i < 40; ++i) text += std::to_string(i % 10) + "~SM";
  Prepare(text);
  const Console before = screen.pc.console;
  const Console shown = View();
  // 40 rows from row 3 of the window: the last digit ends on row 22 of it,
  // the final line feed leaves row 23 blank.
  EXPECT_EQ(ScreenRow(shown, 23), "9");
  EXPECT_EQ(ScreenRow(shown, 24), "");
  EXPECT_TRUE(SameCells(shown, before, 1, 1));
  EXPECT_TRUE(SameCells(shown, before, 25, 25));
}

TEST_F(ViewTest, ReadsOneCodeAndLeavesAScanCodePending) {
  const struct {
    std::uint16_t key;
    int pending;
  } cases[] = {
      {ExtendedKey(kScanDown), kScanDown},
      {ExtendedKey(kScanPgUp), kScanPgUp},
      {kKeyEsc, -1},
      {'v', -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    screen.keys.atRead.clear();
    screen.pc.keyboard.pendingScan = -1;
    ViewLine("12345x", c.key);
    EXPECT_EQ(screen.pc.keyboard.pendingScan, c.pending);
    EXPECT_TRUE(screen.keys.keys.empty());
  }
}

TEST(ViewCurrent, EmptyFileDoesNothing) {
  ProgramScreen screen{{}};
  const Console before = screen.pc.console;
  ViewCurrent(screen.pc, screen.list, screen.lines, screen.scratch);
  EXPECT_EQ(screen.keys.keyReads, 0);
  EXPECT_TRUE(screen.keys.pauses.empty());
  EXPECT_TRUE(SameCells(screen.pc.console, before, 1, 25));
}

TEST(ViewCurrent, ShortFileRedrawsItsLinesOnly) {
  ProgramScreen screen{{"one", "12345two~SMthree"}};
  screen.Show(1, 2);
  const Console before = screen.pc.console;
  screen.keys.Key('x');
  ViewCurrent(screen.pc, screen.list, screen.lines, screen.scratch);
  EXPECT_EQ(ScreenRow(screen.keys.atRead.at(0), kPreviewRow), "two");
  EXPECT_EQ(ScreenRow(screen.keys.atRead.at(0), kPreviewRow + 1), "three");
  EXPECT_TRUE(SameCells(screen.pc.console, before, 1, 25));
}

}  // namespace
}  // namespace nimbrel
