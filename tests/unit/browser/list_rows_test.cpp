/*
 * Checks how lines of the table become rows of the list, from the window state for a line count,
 * through cutting and writing one row, to redrawing the whole window. Rows are written to an
 * emulated console, and the tests read back its cells, attribute and cursor. Where a test writes a
 * single row, it selects the list window first, because cursor positions count from that window's
 * top: list row 4 is screen row 5.
 */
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

// The four numbers are top line, bottom line, current line and cursor row. The bottom stops at 23
// or at the last line, whichever comes first.
TEST(InitialListWindow, ShortAndEmptyFiles) {
  ExpectState(InitialListWindow(100), 1, 23, 1, 1);
  ExpectState(InitialListWindow(23), 1, 23, 1, 1);
  ExpectState(InitialListWindow(5), 1, 5, 1, 1);
  // An empty file has no current line, so bottom and current are 0, while top line and cursor row
  // stay at 1.
  ExpectState(InitialListWindow(0), 1, 0, 0, 1);
}

TEST(BuildNormalRow, CutsCountingCodeCharacters) {
  // One placeholder is 23 characters, so four make 92. The cut at 79 keeps three whole (69) and
  // the first ten characters of the fourth.
  const std::string speeds =
      "<Verbose Connect Speed><Verbose Connect Speed>"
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
  // The normal form expands ~UH and obeys colour codes; the highlighted form drops the colour
  // codes, leaves ~UH raw and uses 1F throughout. This also moves the cut: a three-character code
  // leaves room for 76 x's in a normal row, but 79 once it is stripped. In 14, the 1 is the blue
  // background from |17 and the 4 the red from |04.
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
    // Gives the whole row a known attribute, which the tail check below relies on.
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
    // Even 79 shown characters leave the cursor in column 80, so a full row must not wrap onto the
    // next.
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
  // The bell takes no cell, so a and b stay adjacent. Backspace steps back over c and X replaces
  // it. Line feed goes down but keeps the column, so cd starts in column 3 of row 6.
  const struct {
    std::string line;
    std::string row5;
    std::string row6;
    std::uint32_t bells;
  } cases[] = {
      {"a\x07"
       "b",
       "ab", "", 1},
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

// A framed text leaves the screen as the open, the body and the close
// written joined, whatever codes stand at the parts' ends: codes cut by a
// part's end, bar codes waiting for a character, opens and closes of every
// kind.
TEST(WriteFramed, ActsAsTheJoinedText) {
  const std::string_view opens[] = {kNormalOpen, kHighlightOpen, "`9C", "|04", "", "`1", "x"};
  const std::string_view closes[] = {kRowClose, "", "`F1", "|07", "x`07", "`0", "`1Ey"};
  const std::string_view ends[] = {"", "`", "`0", "|", "|1", "|14", "`1E", "|99", "\b", "~CA"};
  for (std::string_view open : opens) {
    for (std::string_view close : closes) {
      for (std::string_view end : ends) {
        // The empty start lets open and close meet, as in "`1" followed by "`F1". The 250 w's
        // begin at column 5 and wrap over several rows, so cursor movement is compared too.
        for (const std::string& start :
             {std::string("abc"), std::string(), std::string(250, 'w')}) {
          const std::string body = start + std::string(end);
          SCOPED_TRACE(std::string(open) + "|" + body + "|" + std::string(close));
          Console framed;
          ConsoleWindow(framed, 1, 2, 80, 24);
          ConsoleGotoXY(framed, 5, 3);
          ConsoleSetAttr(framed, 0x9C);
          // Copied only after window, cursor and attribute are set, so both consoles start out
          // equal and a later difference comes from the writing.
          Console joined = framed;
          WriteFramed(framed, open, body, close);
          Text row(open);
          row.Append(body);
          row.Append(close);
          WriteColored(joined, row);
          ASSERT_EQ(framed.cells, joined.cells);
          ASSERT_EQ(framed.attr, joined.attr);
          ASSERT_EQ(framed.cursorColumn, joined.cursorColumn);
          ASSERT_EQ(framed.cursorRow, joined.cursorRow);
        }
      }
    }
  }
}

TEST(RepaintList, RedrawsTheWholeWindowFromTheState) {
  ListPc t;
  LineTable lines = NumberedLines(40);
  lines.At(7) = Line("`4FLine 7 ~UH");
  Scribble(t.console());
  // Neither this 4F nor the scribbled 5A may survive behind the text: the tails of all 23 rows,
  // the first included, are expected in 07.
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
  // HighlightRow takes no scratch, so this text comes from a normal row, here the last one drawn.
  EXPECT_EQ(t.scratch.WorkLine.ToString(), "Line 27");
  EXPECT_EQ(c.attr, 0x07);
}

TEST(RepaintList, ShortAndEmptyFilesBlankTheRowsBelow) {
  // Each count is below 23, so at least one row has no line and must lose its scribble.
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
    // With no lines there is no current row, hence no highlight to look for.
    if (count > 0) {
      EXPECT_EQ(ListAttr(t.console(), 1, 1), 0x1F);
    }
    EXPECT_TRUE(RowTailHasAttr(t.console(), 23, 8, 0x07));
  }
}

}  // namespace
}  // namespace nimbrel
