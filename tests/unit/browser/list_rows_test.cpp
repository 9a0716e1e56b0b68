#include "browser/list_rows.h"

#include <gtest/gtest.h>

#include "list_fixture.h"
#include "screen/color_writer.h"

namespace nimbrel {
namespace {

using test::ExpectState;
using test::ListAttr;
using test::ListPc;
using test::ListRow;
using test::MakeLines;
using test::NumberedLines;
using test::RowTailHasAttr;
using test::ScreenRow;
using test::Scribble;
using test::Window;

TEST(InitialListWindow, ShortAndEmptyFiles) {
  ExpectState(InitialListWindow(100), 1, 23, 1, 1);
  ExpectState(InitialListWindow(23), 1, 23, 1, 1);
  ExpectState(InitialListWindow(5), 1, 5, 1, 1);
  ExpectState(InitialListWindow(0), 1, 0, 0, 1);
}

TEST(BuildNormalRow, CutsCountingCodeCharacters) {
  const std::string speeds = "<Verbose Connect Speed><Verbose Connect Speed>"
                             "<Verbose Connect Speed><Verbose Connect Speed>";
  const struct {
    std::string line;
    std::string work;
    std::string row;
  } cases[] = {
      {"Hi ~UH", "Hi <Handle>", "Hi <Handle>"},
      // One code: WorkLine keeps 82, RowText 79 of which 3 are the code.
      {"`0E" + std::string(100, 'x'), "`0E" + std::string(79, 'x'), "`0E" + std::string(76, 'x')},
      // Placeholders lengthen the line past the cut.
      {"~CS~CS~CS~CS", speeds.substr(0, 79), speeds.substr(0, 79)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Scratch scratch;
    BuildNormalRow(scratch, c.line);
    EXPECT_EQ(scratch.WorkLine.ToString(), c.work);
    EXPECT_EQ(scratch.RowText.ToString(), c.row);
  }
}

// Both row forms written at the start of a cleared list row.
TEST(RowForms, NormalAndHighlighted) {
  const struct {
    std::string line;
    bool highlighted;
    std::string shown;
    std::uint8_t textAttr;
  } cases[] = {
      {"`0EHi ~UH", false, "Hi <Handle>", 0x0E},
      {"`0EHi ~UH", true, "Hi ~UH", 0x1F},
      {"|04|17red on blue", false, "red on blue", 0x14},
      {"|04|17red on blue", true, "red on blue", 0x1F},
      {"`0C" + std::string(100, 'x'), false, std::string(76, 'x'), 0x0C},
      {"`0C" + std::string(100, 'x'), true, std::string(79, 'x'), 0x1F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + (c.highlighted ? " (highlighted)" : ""));
    ListPc t;
    LineTable lines = MakeLines({c.line});
    SelectListWindow(t.pc);
    ConsoleGotoXY(t.console(), 1, 4);
    ConsoleClrEol(t.console());
    if (c.highlighted) {
      HighlightRow(t.pc, lines, 1);
    } else {
      NormalRow(t.pc, t.scratch, lines, 1);
    }
    EXPECT_EQ(ListRow(t.console(), 4), c.shown);
    for (std::size_t x = 1; x <= c.shown.size(); ++x) {
      ASSERT_EQ(ListAttr(t.console(), static_cast<int>(x), 4), c.textAttr) << "column " << x;
    }
    // Only the text is coloured; the rest keeps the clear's attribute.
    EXPECT_TRUE(RowTailHasAttr(t.console(), 4, static_cast<int>(c.shown.size()) + 1, 0x07));
    EXPECT_EQ(t.console().attr, 0x07);
    EXPECT_EQ(ConsoleWhereY(t.console()), 4);
  }
}

TEST(RowForms, EmptyCurrentLineShowsNoHighlight) {
  ListPc t;
  LineTable lines = MakeLines({""});
  SelectListWindow(t.pc);
  ConsoleGotoXY(t.console(), 1, 3);
  ConsoleClrEol(t.console());
  HighlightRow(t.pc, lines, 1);
  EXPECT_EQ(ListRow(t.console(), 3), "");
  EXPECT_TRUE(RowTailHasAttr(t.console(), 3, 1, 0x07));
}

// Bell, backspace and line feed inside a line are acted on, in either form.
TEST(RowForms, ControlCharactersAreActedOn) {
  const struct {
    std::string line;
    std::string row5;
    std::string row6;
    std::uint32_t bells;
  } cases[] = {
      {"a\x07" "b", "ab", "", 1},
      {"abc\bX", "abX", "", 0},
      {"ab\ncd", "ab", "  cd", 0},
  };
  for (bool highlighted : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.line + (highlighted ? " (highlighted)" : ""));
      ListPc t;
      LineTable lines = MakeLines({c.line});
      SelectListWindow(t.pc);
      ConsoleGotoXY(t.console(), 1, 5);
      if (highlighted) {
        HighlightRow(t.pc, lines, 1);
      } else {
        NormalRow(t.pc, t.scratch, lines, 1);
      }
      EXPECT_EQ(ListRow(t.console(), 5), c.row5);
      EXPECT_EQ(ListRow(t.console(), 6), c.row6);
      EXPECT_EQ(t.console().bellCount, c.bells);
    }
  }
}

TEST(RepaintList, RedrawsTheWholeWindowFromTheState) {
  ListPc t;
  LineTable lines = NumberedLines(40);
  lines.At(7) = Line("`4FLine 7 ~UH");
  Scribble(t.console());
  ConsoleSetAttr(t.console(), 0x4F);
  const ListWindow list = Window(5, 10);
  RepaintList(t.pc, list, lines, t.scratch);

  const Console& c = t.console();
  EXPECT_EQ(c.windowTop, 2);
  EXPECT_EQ(c.windowBottom, 24);
  for (int row = 1; row <= 23; ++row) {
    std::string expected = row == 3 ? "Line 7 <Handle>" : "Line " + std::to_string(row + 4);
    EXPECT_EQ(ListRow(c, row), expected) << "row " << row;
    std::uint8_t textAttr = row == 6 ? 0x1F : row == 3 ? 0x4F : 0x07;
    EXPECT_EQ(ListAttr(c, 1, row), textAttr) << "row " << row;
    EXPECT_TRUE(RowTailHasAttr(c, row, static_cast<int>(expected.size()) + 1, 0x07));
  }
  // Outside the list window nothing is touched.
  EXPECT_EQ(ScreenRow(c, 1), std::string(80, '#'));
  EXPECT_EQ(ScreenRow(c, 25), std::string(80, '#'));
  // The cursor stands after the last row's text; the scratch holds it.
  EXPECT_EQ(ConsoleWhereX(c), 8);
  EXPECT_EQ(ConsoleWhereY(c), 23);
  EXPECT_EQ(t.scratch.WorkLine.ToString(), "Line 27");
  EXPECT_EQ(c.attr, 0x07);
}

TEST(RepaintList, ShortAndEmptyFilesBlankTheRowsBelow) {
  for (int count : {0, 1, 5, 22}) {
    SCOPED_TRACE(count);
    ListPc t;
    LineTable lines = NumberedLines(count);
    Scribble(t.console());
    ListWindow list = InitialListWindow(count);
    RepaintList(t.pc, list, lines, t.scratch);
    for (int row = 1; row <= 23; ++row) {
      EXPECT_EQ(ListRow(t.console(), row), row <= count ? "Line " + std::to_string(row) : "")
          << "row " << row;
    }
    if (count > 0) {
      EXPECT_EQ(ListAttr(t.console(), 1, 1), 0x1F);
    }
    EXPECT_TRUE(RowTailHasAttr(t.console(), 23, 8, 0x07));
  }
}

TEST(TitleBar, EightyColumnsWhateverTheName) {
  const struct {
    std::string name;
    int count;
    std::string shownStart;  // what the bar shows from column 1
    std::string shownEnd;    // and what it ends with
  } cases[] = {
      {"LANGUAGE.TXT", 1234, " Nimbrel v1.2 - LANGUAGE.TXT ", " 1234 lines "},
      {"one.txt", 1, " Nimbrel v1.2 - one.txt ", " 1 line "},
      {"/a/very/long/" + std::string(100, 'd') + "/LANG.TXT", 2000,
       " Nimbrel v1.2 - ...ddd", "d/LANG.TXT 2000 lines "},
      {"we`ird|na\x07me\n.txt", 3, " Nimbrel v1.2 - we?ird?na?me?.txt ", " 3 lines "},
      {"spr\xc3\xa4" "che.txt", 9, " Nimbrel v1.2 - spr\x84" "che.txt ", " 9 lines "},
      {"\xe2\x82\xac\xe9.txt", 9, " Nimbrel v1.2 - ??.txt ", " 9 lines "},  // no CP437 euro; Latin-1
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
  lines.At(2) = Line(std::string(80, 'a') + "`0C");
  lines.At(3) = Line("~`0" + std::string(90, 'b'));
  lines.At(4) = Line("`0A" + std::string(90, 'c') + "`0E");
  lines.At(23) = Line("~`0" + std::string(80, 'd') + "|04eeee");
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
