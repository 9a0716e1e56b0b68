#include "browser/moves.h"

#include <gtest/gtest.h>

#include "browser/main_screen.h"
#include "list_fixture.h"

namespace nimbrel {
namespace {

using test::ExpectState;
using test::ListAttr;
using test::ListPc;
using test::ListRow;
using test::MakeLines;
using test::NumberedLines;
using test::RowTailHasAttr;
using test::Window;

using Move = void (*)(Pc&, ListWindow&, const LineTable&, Scratch&);

const RecordedTone kEndOfFile{220, 10};

// Whether the list window shows exactly what a full redraw of the state
// draws on a fresh screen.
::testing::AssertionResult ShowsState(const Console& c, const ListWindow& list,
                                      const LineTable& lines) {
  ListPc reference;
  RepaintList(reference.pc, list, lines, reference.scratch);
  for (int row = 1; row <= kListRows; ++row) {
    for (int x = 1; x <= kScreenColumns; ++x) {
      if (ConsoleCell(c, x, row + 1) != ConsoleCell(reference.console(), x, row + 1)) {
        return ::testing::AssertionFailure()
               << "row " << row << " column " << x << ": \"" << ListRow(c, row)
               << "\", a redraw shows \"" << ListRow(reference.console(), row) << "\"";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A file with colour codes, MCI codes and an empty line among plain ones.
LineTable MixedLines(int n) {
  LineTable lines = NumberedLines(n);
  for (int i = 3; i <= n; i += 7) lines.At(i) = Line("`0E~UH says |04hi `1Fthere");
  for (int i = 5; i <= n; i += 11) lines.At(i) = Line("");
  return lines;
}

// A list on screen, drawn by a full redraw of its state.
struct Scene {
  ListPc t;
  LineTable lines;
  ListWindow list;

  void Show(LineTable l, ListWindow w) {
    lines = std::move(l);
    list = w;
    RepaintList(t.pc, list, lines, t.scratch);
  }
};

class Moves : public ::testing::Test, public Scene {};

TEST_F(Moves, AtEitherEndOnlyTheTone) {
  const struct {
    const char* name;
    int count;
    ListWindow start;
    Move move;
  } cases[] = {
      {"up on line 1", 50, Window(1, 1), MoveUp},
      {"down on the last line", 50, Window(28, 50), MoveDown},
      {"down on the last line of a short file", 5, {1, 5, 5, 5}, MoveDown},
      {"up in an empty file", 0, InitialListWindow(0), MoveUp},
      {"down in an empty file", 0, InitialListWindow(0), MoveDown},
      {"page up in an empty file", 0, InitialListWindow(0), PageUp},
      {"page down in an empty file", 0, InitialListWindow(0), PageDown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    auto& [t, lines, list] = s;
    s.Show(NumberedLines(c.count), c.start);
    const Console before = t.console();
    c.move(t.pc, list, lines, t.scratch);
    ExpectState(list, c.start.TopLine, c.start.BottomLine, c.start.CurrentLine, c.start.CursorRow);
    EXPECT_EQ(t.backend.tones, std::vector<RecordedTone>{kEndOfFile});
    EXPECT_EQ(t.console().cells, before.cells);
  }
}

// The first clear of each move is made in the attribute left in force
// before it (here a leaked 4F); the rows' closing codes make every later
// clear 07. So the row whose tail is 4F is the row written first.
TEST_F(Moves, OneLineMovesWriteTheirRowsInOrder) {
  const struct {
    const char* name;
    ListWindow start;
    Move move;
    ListWindow end;
    int firstRow;  // written first: normal or highlighted as the case says
    int secondRow;
    int highlightedRow;
  } cases[] = {
      {"down", Window(1, 3), MoveDown, Window(1, 4), 3, 4, 4},
      {"up", Window(1, 5), MoveUp, Window(1, 4), 5, 4, 4},
      {"down at row 23 scrolls", Window(10, 32), MoveDown, Window(11, 33), 22, 23, 23},
      {"up at row 1 scrolls", Window(10, 10), MoveUp, Window(9, 9), 1, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    auto& [t, lines, list] = s;
    s.Show(NumberedLines(50), c.start);
    // A mark on a row that the move does not write: it stays, or travels
    // with its line when the window shifts by one row (no repaint).
    const bool shifts = c.start.TopLine != c.end.TopLine;
    const int markedLine = c.start.TopLine + 14;
    ConsoleCell(t.console(), 80, 16).ch = '#';
    ConsoleSetAttr(t.console(), 0x4F);

    c.move(t.pc, list, lines, t.scratch);

    ExpectState(list, c.end.TopLine, c.end.BottomLine, c.end.CurrentLine, c.end.CursorRow);
    EXPECT_TRUE(t.backend.tones.empty());
    for (int row : {c.firstRow, c.secondRow}) {
      const int line = c.end.TopLine + row - 1;
      const std::string text = "Line " + std::to_string(line);
      EXPECT_EQ(ListRow(t.console(), row), text);
      EXPECT_EQ(ListAttr(t.console(), 1, row), row == c.highlightedRow ? 0x1F : 0x07);
      EXPECT_TRUE(RowTailHasAttr(t.console(), row, static_cast<int>(text.size()) + 1,
                                 row == c.firstRow ? 0x4F : 0x07))
          << "row " << row;
    }
    // The cursor stands behind the row written last.
    EXPECT_EQ(ConsoleWhereY(t.console()), c.secondRow);
    EXPECT_EQ(t.console().attr, 0x07);
    const int markRow = markedLine - c.end.TopLine + 1;
    EXPECT_EQ(ConsoleCell(t.console(), 80, markRow + 1).ch, '#');
    if (shifts) {
      for (int row = 1; row <= 23; ++row) {
        if (row == markRow) continue;
        EXPECT_EQ(ListRow(t.console(), row), "Line " + std::to_string(c.end.TopLine + row - 1));
      }
    }
  }
}

// Any walk through the list leaves on screen what a full redraw of the
// resulting state would show.
TEST_F(Moves, WalkKeepsScreenAndStateInStep) {
  Show(MixedLines(75), InitialListWindow(75));
  const struct {
    Move move;
    int times;
  } walk[] = {{MoveDown, 30}, {MoveUp, 40},   {PageDown, 1}, {MoveDown, 3}, {PageDown, 3},
              {MoveUp, 25},   {MoveDown, 30}, {PageUp, 1},   {MoveUp, 5},   {PageUp, 3},
              {MoveDown, 23}, {PageDown, 1},  {MoveUp, 1},   {PageDown, 1}};
  int step = 0;
  for (const auto& w : walk) {
    for (int i = 0; i < w.times; ++i) {
      w.move(t.pc, list, lines, t.scratch);
      SCOPED_TRACE("step " + std::to_string(++step));
      ASSERT_EQ(list.BottomLine, list.TopLine + 22);
      ASSERT_GE(list.TopLine, 1);
      ASSERT_LE(list.BottomLine, lines.LineCount);
      ASSERT_EQ(list.CursorRow, list.CurrentLine - list.TopLine + 1);
      ASSERT_TRUE(ShowsState(t.console(), list, lines));
    }
  }
}

TEST_F(Moves, PageMoves) {
  const struct {
    const char* name;
    int count;
    ListWindow start;
    Move move;
    ListWindow end;
  } cases[] = {
      {"down a full page", 100, Window(1, 1), PageDown, Window(24, 24)},
      {"down with exactly 23 lines below", 69, Window(24, 28), PageDown, Window(47, 51)},
      {"down with fewer than 23 below", 60, Window(24, 30), PageDown, Window(38, 60)},
      {"down again on the last page", 60, Window(38, 42), PageDown, Window(38, 60)},
      {"down in a short file", 5, {1, 5, 2, 2}, PageDown, {1, 5, 5, 5}},
      {"up a full page", 100, Window(50, 60), PageUp, Window(27, 37)},
      {"up from TopLine 24", 100, Window(24, 30), PageUp, Window(1, 7)},
      {"up from TopLine 23", 100, Window(23, 30), PageUp, Window(1, 1)},
      {"up from TopLine 20", 100, Window(20, 25), PageUp, Window(1, 1)},
      {"up on the first page", 100, Window(1, 7), PageUp, Window(1, 1)},
      {"up in a short file", 5, {1, 5, 4, 4}, PageUp, {1, 5, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    auto& [t, lines, list] = s;
    s.Show(MixedLines(c.count), c.start);
    // Page moves redraw every row, also when the state does not change.
    test::Scribble(t.console());
    ConsoleSetAttr(t.console(), 0x07);
    c.move(t.pc, list, lines, t.scratch);
    ExpectState(list, c.end.TopLine, c.end.BottomLine, c.end.CurrentLine, c.end.CursorRow);
    EXPECT_TRUE(t.backend.tones.empty());
    EXPECT_TRUE(ShowsState(t.console(), list, lines));
  }
}

// After the first screen the attribute of line 23's last colour code is
// still in force, and the first row clear of the next move uses it.
TEST(MovesAfterFirstScreen, FirstClearUsesTheLeakedAttribute) {
  for (Move move : {MoveDown, PageDown}) {
    ListPc t;
    LineTable lines = NumberedLines(60);
    lines.At(23) = Line("Line 23`4F");
    ConsoleClrScr(t.console());
    DrawFirstScreen(t.pc, lines, "LANG.TXT");
    ListWindow list = InitialListWindow(60);
    move(t.pc, list, lines, t.scratch);

    // Both moves clear row 1 first.
    const std::string text = ListRow(t.console(), 1);
    EXPECT_TRUE(RowTailHasAttr(t.console(), 1, static_cast<int>(text.size()) + 1, 0x4F));
    EXPECT_TRUE(RowTailHasAttr(t.console(), 2, 10, 0x07));
    EXPECT_EQ(t.console().attr, 0x07);
  }
}

}  // namespace
}  // namespace nimbrel
