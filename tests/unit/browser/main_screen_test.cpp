#include "browser/main_screen.h"

#include <gtest/gtest.h>

#include "browser/list_rows.h"
#include "list_fixture.h"
#include "screen/color_writer.h"

namespace nimbrel {
namespace {

using test::ListAttr;
using test::ListPc;
using test::ListRow;
using test::MakeLines;
using test::NumberedLines;
using test::ScreenRow;

TEST(TitleBar, EightyColumnsWhateverTheName) {
  const struct {
    std::string name;
    int count;
    std::string shownStart;  // what the bar shows from column 1
    std::string shownEnd;    // and what it ends with
  } cases[] = {
      {"LANGUAGE.TXT", 1234, " Nimbrel v1.2 - LANGUAGE.TXT ", " 1234 lines "},
      {"one.txt", 1, " Nimbrel v1.2 - one.txt ", " 1 line "},
      {"/a/very/long/" + std::string(100, 'd') + "/LANG.TXT", 2000, " Nimbrel v1.2 - ...ddd",
       "d/LANG.TXT 2000 lines "},
      {"we`ird|na\x07me\n.txt", 3, " Nimbrel v1.2 - we?ird?na?me?.txt ", " 3 lines "},
      {"spr\xc3\xa4"
       "che.txt",
       9,
       " Nimbrel v1.2 - spr\x84"
       "che.txt ",
       " 9 lines "},
      {"\xe2\x82\xac\xe9.txt", 9, " Nimbrel v1.2 - ??.txt ",
       " 9 lines "},  // no CP437 euro; Latin-1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Text title = TitleBar(c.name, c.count);
    EXPECT_EQ(title.View().substr(0, 17), "`4F Nimbrel v1.2 ");
    EXPECT_EQ(ColorCodeWidth(title), 3);
    Text shown = StripColorCodes(title);
    ASSERT_EQ(shown.Length(), 80u);
    EXPECT_EQ(shown.View().substr(0, c.shownStart.size()), c.shownStart);
    EXPECT_EQ(shown.View().substr(80 - c.shownEnd.size()), c.shownEnd);
  }
}

class FirstScreen : public ::testing::Test {
 protected:
  ListPc t;
  void Draw(const LineTable& lines) {
    ConsoleClrScr(t.console());
    DrawFirstScreen(t.pc, lines, "LANG.TXT");
  }
};

TEST_F(FirstScreen, TitlePromptAndRows) {
  LineTable lines = NumberedLines(30);
  lines.At(1) = Line("`0EFirst ~UH");
  lines.At(2) = Line("`0A" + std::string(40, 'a') + "`0B" + std::string(39, 'b'));
  lines.At(3) = Line("~UH");
  Draw(lines);
  const Console& c = t.console();

  EXPECT_EQ(ScreenRow(c, 1).substr(0, 26), " Nimbrel v1.2 - LANG.TXT  ");
  for (int x = 1; x <= 80; ++x) ASSERT_EQ(ConsoleCell(c, x, 1).attr, 0x4F) << x;

  EXPECT_EQ(ScreenRow(c, 25), "Enter Command (?=Help) :");
  const std::uint8_t promptAttrs[] = {0x03, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
                                      0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0F, 0x0E,
                                      0x08, 0x0E, 0x0E, 0x0E, 0x0E, 0x0F, 0x0F, 0x07};
  for (int x = 1; x <= 24; ++x) EXPECT_EQ(ConsoleCell(c, x, 25).attr, promptAttrs[x - 1]) << x;

  // Line 1: highlighted and stripped, its MCI code raw.
  EXPECT_EQ(ListRow(c, 1), "First ~UH");
  EXPECT_EQ(ListAttr(c, 1, 1), 0x1F);
  EXPECT_EQ(ListAttr(c, 10, 1), 0x07);
  // Not cut to 79 counting codes: all 79 visible characters show here.
  EXPECT_EQ(ListRow(c, 2), std::string(40, 'a') + std::string(39, 'b'));
  EXPECT_EQ(ListAttr(c, 41, 2), 0x0B);
  EXPECT_EQ(ListRow(c, 3), "<Handle>");
  for (int row = 4; row <= 23; ++row) EXPECT_EQ(ListRow(c, row), "Line " + std::to_string(row));

  // The list window is active afterwards, the cursor behind line 23.
  EXPECT_EQ(c.windowTop, 2);
  EXPECT_EQ(c.windowBottom, 24);
  EXPECT_EQ(ConsoleWhereY(c), 23);
  EXPECT_EQ(ConsoleWhereX(c), 8);

  // The same line in a full redraw loses the six code characters.
  RepaintList(t.pc, InitialListWindow(30), lines, t.scratch);
  EXPECT_EQ(ListRow(c, 2), std::string(40, 'a') + std::string(33, 'b'));
}

// The first row keeps its closing code inside the cut: a stripped line of
// 77 or more characters leaves the highlight attribute in force.
TEST_F(FirstScreen, HighlightCloseInsideTheCut) {
  const struct {
    std::size_t length;
    std::size_t shown;
    std::uint8_t attrAfter;
  } cases[] = {{76, 76, 0x07}, {77, 77, 0x1F}, {78, 78, 0x1F}, {79, 79, 0x1F}, {120, 79, 0x1F}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    LineTable lines = MakeLines({"`0C" + std::string(c.length, 'x')});
    Draw(lines);
    EXPECT_EQ(ListRow(t.console(), 1), std::string(c.shown, 'x'));
    EXPECT_EQ(ListRow(t.console(), 2), "");
    EXPECT_EQ(t.console().attr, c.attrAfter);
  }
}

// Rows 2 to 23 have no closing code: the last colour code of line 23 stays
// in force after the first screen.
TEST_F(FirstScreen, LastLineLeavesItsAttribute) {
  LineTable lines = NumberedLines(30);
  lines.At(22) = Line("`0Cx");
  lines.At(23) = Line("`0Dy`4F");
  Draw(lines);
  EXPECT_EQ(t.console().attr, 0x4F);
  EXPECT_EQ(ListAttr(t.console(), 1, 23), 0x0D);
}

// A first-screen row never shows more than 79 characters besides its codes,
// also when its cut reaches past a code introducer or an MCI code swallowed
// one; the rows below stay in line and the attribute is the uncut row's.
TEST_F(FirstScreen, RowsNeverRunPastSeventyNine) {
  LineTable lines = NumberedLines(23);
  const std::string texts[] = {std::string(80, 'a') + "`0C", "~`0" + std::string(90, 'b'),
                               "`0A" + std::string(90, 'c') + "`0E",
                               "~`0" + std::string(80, 'd') + "|04eeee"};
  lines.At(2) = Line(texts[0]);
  lines.At(3) = Line(texts[1]);
  lines.At(4) = Line(texts[2]);
  lines.At(23) = Line(texts[3]);
  Draw(lines);
  const Console& c = t.console();
  EXPECT_EQ(ListRow(c, 2), std::string(79, 'a'));
  EXPECT_EQ(ListRow(c, 3), std::string(79, 'b'));
  EXPECT_EQ(ListRow(c, 4), std::string(79, 'c'));
  EXPECT_EQ(ListAttr(c, 1, 4), 0x0A);
  for (int row = 5; row <= 22; ++row) EXPECT_EQ(ListRow(c, row), "Line " + std::to_string(row));
  EXPECT_EQ(ListRow(c, 23), std::string(79, 'd'));
  // The dropped "eeee" would have been written in red: that attribute stays.
  EXPECT_EQ(c.attr, 0x04);
}

TEST_F(FirstScreen, ShortAndEmptyFiles) {
  Draw(NumberedLines(3));
  EXPECT_EQ(ListRow(t.console(), 1), "Line 1");
  EXPECT_EQ(ListAttr(t.console(), 1, 1), 0x1F);
  EXPECT_EQ(ListRow(t.console(), 3), "Line 3");
  for (int row = 4; row <= 23; ++row) EXPECT_EQ(ListRow(t.console(), row), "");

  ListPc empty;
  LineTable none;
  ConsoleClrScr(empty.console());
  DrawFirstScreen(empty.pc, none, "EMPTY.TXT");
  EXPECT_EQ(ScreenRow(empty.console(), 1).substr(0, 30), " Nimbrel v1.2 - EMPTY.TXT     ");
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(ListRow(empty.console(), row), "");
  EXPECT_EQ(ScreenRow(empty.console(), 25), "Enter Command (?=Help) :");
}

}  // namespace
}  // namespace nimbrel
