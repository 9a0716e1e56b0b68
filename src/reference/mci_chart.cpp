#include "reference/mci_chart.h"

#include <algorithm>

#include "browser/list_rows.h"
#include "reference/mci_chart_table.h"
#include "screen/color_writer.h"

namespace nimbrel {
namespace {

// Selected just before the last pause; the closing clear keeps it.
constexpr std::string_view kLastPageColor = "`0F";

// The chart walks its pauses in order.
static_assert(std::is_sorted(kMciChartPauseAfter.begin(), kMciChartPauseAfter.end()));

}  // namespace

void ShowMciChart(Pc& pc, const ListWindow& list, const LineTable& lines, Scratch& scratch) {
  Console& c = pc.console;
  ConsoleClrScr(c);
  // The window scrolls as the lines run past its last row; each key moves on
  // one page. The keys' values are never looked at.
  int lineNumber = 0;
  auto nextPause = kMciChartPauseAfter.begin();
  for (const MciChartLine& line : MciChartLines()) {
    ++lineNumber;
    WriteColored(c, line.coded);
    ConsoleWrite(c, line.plain);
    ConsoleWriteLn(c);
    if (nextPause == kMciChartPauseAfter.end() || lineNumber != *nextPause) continue;
    ++nextPause;
    if (lineNumber == kMciChartLineCount) WriteColored(c, kLastPageColor);
    PcReadKey(pc);
  }
  // The clear is made in the white on black of the last page: the attribute
  // is left as it is, and the rows put it back as they are written.
  ConsoleClrScr(c);
  DrawListRows(pc, list, lines, scratch);
}

}  // namespace nimbrel
