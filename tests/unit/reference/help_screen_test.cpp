#include "reference/help_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "reference_fixture.h"

namespace nimbrel {
namespace {

using test::ExpectFrameUntouched;
using test::ListWindowActive;
using test::ReferencePc;

struct Span {
  std::string_view text;
  std::uint8_t attr;
};

struct ExpectedRow {
  int row;  // of the list window
  std::vector<Span> spans;
};

// Every row of the page that shows something; the others are blank. The
// clear that starts the page is made in the list's light grey on black.
const std::vector<ExpectedRow>& HelpPage() {
  static const std::vector<ExpectedRow> page = {
      {1,
       {{"Nimbrel ", 0x0F},
        {"v", 0x0E},
        {"1", 0x0D},
        {".", 0x05},
        {"2 ", 0x0D},
        {"Help ", 0x0F},
        {"-", 0x08}}},
      {3, {{"Down Arrow  ", 0x0C}, {"- ", 0x07}, {"Move down one string", 0x0A}}},
      {4, {{"Up Arrow    ", 0x0C}, {"- ", 0x07}, {"Move up one string", 0x0A}}},
      {5, {{"Page Down   ", 0x0C}, {"- ", 0x07}, {"Move down one Page (23 Strings)", 0x0A}}},
      {6, {{"Page Up     ", 0x0C}, {"- ", 0x07}, {"Move up one page (23 Strings)", 0x0A}}},
      {7, {{"Enter       ", 0x0C}, {"- ", 0x07}, {"Edit Current String", 0x0A}}},
      {8,
       {{"V           ", 0x0C}, {"- ", 0x07}, {"View String As Vantrell v3.x Displays it", 0x0A}}},
      {9,
       {{"S           ", 0x0C},
        {"- ", 0x07},
        {"Search For Sub String (From Current Possition Down)", 0x0A}}},
      {10, {{"~           ", 0x0C}, {"- ", 0x07}, {"List ~XX (MCI) Codes", 0x0A}}},
      {12, {{"Color Codes : ", 0x0F}}},
      // Each label in the colour its own code selects; 00 is black on black.
      {13, {{" `00     ", 0x00}, {" `01     ", 0x01}, {" `02", 0x02}}},
      {14, {{" `03     ", 0x03}, {" `04     ", 0x04}, {" `05", 0x05}}},
      {15, {{" `06     ", 0x06}, {" `07     ", 0x07}, {" `08", 0x08}}},
      {16, {{" `09     ", 0x09}, {" `0A     ", 0x0A}, {" `0B", 0x0B}}},
      {17, {{" `0C     ", 0x0C}, {" `0D     ", 0x0D}, {" `0E", 0x0E}}},
      {18, {{" `0F", 0x0F}}},
      // The plain start in the yellow row 19 left, then the legend.
      {20,
       {{"`@x : ", 0x0E},
        {"@ ", 0x09},
        {"= ", 0x0E},
        {"8 ", 0x87},
        {"Blink, ", 0x0E},
        {"@ ", 0x09},
        {"= ", 0x0E},
        {"0", 0x10},
        {"-", 0x07},
        {"7", 0x70},
        {" = ", 0x07},
        {"Blue to White ", 0x0F}}},
      // The footer's leading blank takes the white that row 20 left.
      {22,
       {{" ", 0x0F}, {"*** ", 0x0F}, {"End Of Help ", 0x01}, {"- ", 0x07}, {"Press Enter", 0x0E}}},
  };
  return page;
}

std::vector<Cell> ExpectedCells(const std::vector<Span>& spans) {
  std::vector<Cell> cells;
  for (const Span& span : spans) {
    for (char ch : span.text) cells.push_back({static_cast<std::uint8_t>(ch), span.attr});
  }
  cells.resize(kScreenColumns, Cell{' ', kAttrNormal});
  return cells;
}

void ExpectListRow(const Console& c, int row, const std::vector<Cell>& expected) {
  for (int x = 1; x <= kScreenColumns; ++x) {
    const Cell& cell = ConsoleCell(c, x, row + 1);
    const Cell& want = expected[static_cast<std::size_t>(x - 1)];
    if (!(cell == want)) {
      ADD_FAILURE() << "list row " << row << ", column " << x << ": '" << cell.ch << "' attr "
                    << std::hex << int{cell.attr} << ", expected '" << want.ch << "' attr "
                    << int{want.attr};
      return;
    }
  }
}

TEST(ShowHelp, DrawsThePageCellByCellAndWaitsForOneKey) {
  ReferencePc t;
  t.backend.Type("x");
  ShowHelp(t.pc, t.list, t.lines, t.scratch);
  ASSERT_EQ(t.backend.seen.size(), 1u);
  const Console& shown = t.backend.seen[0];

  std::vector<std::vector<Cell>> rows(kListRows + 1, ExpectedCells({}));
  for (const ExpectedRow& e : HelpPage())
    rows[static_cast<std::size_t>(e.row)] = ExpectedCells(e.spans);
  for (int row = 1; row <= kListRows; ++row) {
    SCOPED_TRACE(row);
    ExpectListRow(shown, row, rows[static_cast<std::size_t>(row)]);
  }
  // No line end after the footer: the page never scrolled and the cursor
  // waits behind the footer's text.
  EXPECT_EQ(ConsoleWhereX(shown), 31);
  EXPECT_EQ(ConsoleWhereY(shown), 22);
  ExpectFrameUntouched(shown, t.before);
}

// Any key leaves the page and puts the list back as it was; an extended key
// leaves its scan code for the command loop, read without waiting.
TEST(ShowHelp, AnyKeyLeavesAndRestoresTheList) {
  const struct {
    const char* name;
    std::uint16_t word;
    int pending;
  } cases[] = {
      {"Enter", kKeyEnter, -1},
      {"Esc", kKeyEsc, -1},
      {"a letter", 'q', -1},
      {"question mark", '?', -1},
      {"Down", ExtendedKey(kScanDown), kScanDown},
      {"PgUp", ExtendedKey(kScanPgUp), kScanPgUp},
      {"F1", ExtendedKey(kScanF1), kScanF1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReferencePc t;
    t.backend.Key(c.word);
    ShowHelp(t.pc, t.list, t.lines, t.scratch);
    EXPECT_EQ(t.backend.keyReads, 1);
    EXPECT_EQ(t.pc.keyboard.pendingScan, c.pending);
    EXPECT_TRUE(t.pc.console.cells == t.before.cells);
    EXPECT_EQ(t.pc.console.attr, kAttrNormal);
    EXPECT_TRUE(ListWindowActive(t.pc.console));
    EXPECT_EQ(ConsoleWhereY(t.pc.console), 23);
    // The row loop's scratch holds the last row, as after any redraw.
    EXPECT_EQ(t.scratch.RowText.ToString(), "Line 27");
    if (c.pending >= 0) {
      EXPECT_EQ(PcReadKey(t.pc), c.pending);
      EXPECT_EQ(t.backend.keyReads, 1);
    }
  }
}

}  // namespace
}  // namespace nimbrel
