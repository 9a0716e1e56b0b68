#include "reference/mci_chart.h"

#include <algorithm>

#include "browser/list_rows.h"
#include "screen/color_writer.h"

namespace nimbrel {
namespace {

// Selected just before the last pause; the closing clear keeps it.
constexpr std::string_view kLastPageColor = "`0F";

// The chart walks its pauses in order and ends at the last one.
static_assert(std::is_sorted(kMciChartPauseAfter.begin(), kMciChartPauseAfter.end()));
static_assert(kMciChartPauseAfter.back() == kMciChartLineCount);

void WriteLine(Console& c, const MciChartLine& line) {
  // Most lines have no coded part, and nothing written does nothing.
  if (!line.coded.Empty()) WriteColored(c, line.coded);
  ConsoleWrite(c, line.plain);
}

}  // namespace

// Written one by one, every line past the window's bottom scrolls it a row,
// and a page scrolls it some twenty times. When every line, written from the
// left edge, stays short of the right edge (so it never wraps) and holds
// nothing the console acts on, the page scrolls once by all of that and each
// line is written on the row it ends on. A row the scroll brings in is
// blanked again just before its line is written: a line end scrolling it in
// would have blanked it in the attribute the line before left.
void WriteMciChartLines(Console& c, std::span<const MciChartLine> lines) {
  const int height = ConsoleWindowHeight(c);
  const int count = static_cast<int>(lines.size());
  const auto width = static_cast<std::size_t>(ConsoleWindowWidth(c));
  const bool inPlace = ConsoleWhereX(c) == 1 && count < height &&
                       std::all_of(lines.begin(), lines.end(), [width](const MciChartLine& line) {
                         return line.rowCells < width;
                       });
  if (!inPlace) {
    for (const MciChartLine& line : lines) {
      WriteLine(c, line);
      ConsoleWriteLn(c);
    }
    return;
  }
  const int scrolled = std::max(ConsoleWhereY(c) + count - height, 0);
  const int firstNewRow = height - scrolled + 1;
  int row = ConsoleWhereY(c) - scrolled;
  const std::uint8_t scrolledIn = c.attr;
  ConsoleScrollUp(c, scrolled);
  // A row brought in stays as the scroll blanked it while the attribute is
  // the one the page began with.
  const auto blankIfNew = [&c, firstNewRow, scrolledIn](int y) {
    if (y >= firstNewRow && c.attr != scrolledIn) ConsoleClrEol(c);
  };
  for (const MciChartLine& line : lines) {
    ConsoleGotoXY(c, 1, row);
    blankIfNew(row);
    WriteLine(c, line);
    ++row;
  }
  // The last line end leaves the cursor on the row after the last line.
  ConsoleGotoXY(c, 1, row);
  blankIfNew(row);
}

void ShowMciChart(Pc& pc, const ListWindow& list, const LineTable& lines, Scratch& scratch) {
  Console& c = pc.console;
  ConsoleClrScr(c);
  // The window scrolls as the lines run past its last row; each key moves on
  // one page. The keys' values are never looked at.
  const std::span<const MciChartLine> chart = MciChartLines();
  std::size_t written = 0;
  for (const int pauseAfter : kMciChartPauseAfter) {
    const auto end = static_cast<std::size_t>(pauseAfter);
    WriteMciChartLines(c, chart.subspan(written, end - written));
    written = end;
    if (pauseAfter == kMciChartLineCount) WriteColored(c, kLastPageColor);
    PcReadKey(pc);
  }
  // The clear is made in the white on black of the last page: the attribute
  // is left as it is, and the rows put it back as they are written.
  ConsoleClrScr(c);
  DrawListRows(pc, list, lines, scratch);
}

}  // namespace nimbrel
