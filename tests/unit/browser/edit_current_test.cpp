#include "browser/edit_current.h"

#include <gtest/gtest.h>

#include "list_fixture.h"
#include "platform/keys.h"

namespace nimbrel {
namespace {

using test::ExpectState;
using test::ListAttr;
using test::ListRow;
using test::MakeLines;
using test::NumberedLines;
using test::RowTailHasAttr;
using test::Window;

const std::uint16_t kEnter = KeyWord(0x1C, kKeyEnter);

// Records what the screen looks like whenever the editor waits for a key.
class WatchingBackend : public MemoryBackend {
 public:
  struct Seen {
    int column, row;  // cursor, absolute
    bool cursorVisible;
    std::uint8_t attr;
  };
  std::vector<Seen> seen;
  std::vector<Console> screens;

  std::uint16_t ReadKeyWord(const Console& c, bool pasteAccepted) override {
    seen.push_back({c.cursorColumn, c.cursorRow, ConsoleCursorVisible(c), c.attr});
    screens.push_back(c);
    return MemoryBackend::ReadKeyWord(c, pasteAccepted);
  }
};

struct EditScene {
  WatchingBackend backend;
  Pc pc;
  Scratch scratch;
  LineTable lines;
  ListWindow list;

  EditScene(LineTable l, ListWindow w) : lines(std::move(l)), list(w) {
    pc.backend = &backend;
    HideCursor(pc);
    RepaintList(pc, list, lines, scratch);
  }
  Console& console() { return pc.console; }
};

// The field lies over the highlighted row, edits the table's line, and the
// list is redrawn after Enter.
TEST(EditCurrent, EditsInPlaceOnTheHighlightedRow) {
  const struct {
    const char* name;
    ListWindow start;
  } cases[] = {{"row 1", Window(1, 1)}, {"row 23", Window(5, 27)}, {"row 12", Window(5, 16)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditScene s(NumberedLines(40), c.start);
    const int line = c.start.CurrentLine;
    const int screenRow = c.start.CursorRow + 1;
    // Insert at the start, then End and a character behind the text.
    s.backend.Type("Z").Extended(kScanEnd).Type("!").Key(kEnter);
    // The attribute in force when the command begins clears the first row.
    ConsoleSetAttr(s.console(), 0x4F);

    EditCurrent(s.pc, s.list, s.lines, s.scratch);

    const auto& first = s.backend.seen.front();
    EXPECT_EQ(first.row, screenRow);
    EXPECT_EQ(first.column, 1);
    EXPECT_TRUE(first.cursorVisible);
    EXPECT_EQ(first.attr, 0x1F);
    // The field shows the line in white on blue over its own row.
    const Console& during = s.backend.screens.front();
    EXPECT_EQ(test::ScreenRow(during, screenRow), "Line " + std::to_string(line));
    for (int x = 1; x <= 79; ++x) ASSERT_EQ(ConsoleCell(during, x, screenRow).attr, 0x1F) << x;

    EXPECT_EQ(s.lines.At(line).ToString(), "ZLine " + std::to_string(line) + "!");
    EXPECT_EQ(s.lines.LineCount, 40);
    ExpectState(s.list, c.start.TopLine, c.start.BottomLine, c.start.CurrentLine,
                c.start.CursorRow);
    EXPECT_FALSE(ConsoleCursorVisible(s.console()));
    EXPECT_EQ(s.console().windowTop, 2);
    EXPECT_EQ(s.console().windowBottom, 24);

    for (int row = 1; row <= 23; ++row) {
      const int i = c.start.TopLine + row - 1;
      const std::string text =
          i == line ? "ZLine " + std::to_string(i) + "!" : "Line " + std::to_string(i);
      EXPECT_EQ(ListRow(s.console(), row), text) << "row " << row;
      EXPECT_EQ(ListAttr(s.console(), 1, row), i == line ? 0x1F : 0x07) << "row " << row;
      EXPECT_TRUE(RowTailHasAttr(s.console(), row, static_cast<int>(text.size()) + 1,
                                 row == 1 ? 0x4F : 0x07))
          << "row " << row;
    }
  }
}

TEST(EditCurrent, CodesAreEditedAsCharacters) {
  LineTable lines = MakeLines({"`0Cred", "`0Agreen", "plain"});
  lines.slots.resize(30, Line("filler"));
  lines.LineCount = 30;
  EditScene s(std::move(lines), Window(1, 1));
  // Overwrite the "C" of the code: Right twice, Ins, "E", then End and "!".
  s.backend.Extended(kScanRight).Extended(kScanRight).Extended(kScanIns).Type("E");
  s.backend.Extended(kScanEnd).Type("!").Key(kEnter);

  EditCurrent(s.pc, s.list, s.lines, s.scratch);

  EXPECT_EQ(s.lines.At(1).ToString(), "`0Ered!");
  EXPECT_EQ(ListRow(s.console(), 1), "red!");
  EXPECT_EQ(ListAttr(s.console(), 1, 1), 0x1F);
  EXPECT_EQ(ListRow(s.console(), 2), "green");
  EXPECT_EQ(ListAttr(s.console(), 1, 2), 0x0A);
}

TEST(EditCurrent, DeletingEverythingLeavesAnEmptyLine) {
  EditScene s(NumberedLines(30), Window(1, 4));
  s.backend.Extended(kScanCtrlEnd).Key(kEnter);
  EditCurrent(s.pc, s.list, s.lines, s.scratch);
  EXPECT_TRUE(s.lines.At(4).Empty());
  EXPECT_EQ(s.lines.LineCount, 30);
  EXPECT_EQ(ListRow(s.console(), 4), "");
  EXPECT_TRUE(RowTailHasAttr(s.console(), 4, 1, 0x07));
  EXPECT_EQ(ListRow(s.console(), 5), "Line 5");
}

TEST(EditCurrent, ShortAndEmptyFiles) {
  EditScene shortFile(NumberedLines(3), {1, 3, 3, 3});
  shortFile.backend.Type("x").Key(kEnter);
  EditCurrent(shortFile.pc, shortFile.list, shortFile.lines, shortFile.scratch);
  EXPECT_EQ(shortFile.backend.seen.front().row, 4);
  EXPECT_EQ(shortFile.lines.At(3).ToString(), "xLine 3");
  EXPECT_EQ(ListRow(shortFile.console(), 3), "xLine 3");
  EXPECT_EQ(ListRow(shortFile.console(), 4), "");

  // No current line: Enter does nothing at all, and reads no key.
  EditScene empty(LineTable{}, InitialListWindow(0));
  const Console before = empty.console();
  EditCurrent(empty.pc, empty.list, empty.lines, empty.scratch);
  EXPECT_EQ(empty.backend.keyReads, 0);
  EXPECT_EQ(empty.console().cells, before.cells);
  EXPECT_FALSE(ConsoleCursorVisible(empty.console()));
}

}  // namespace
}  // namespace nimbrel
