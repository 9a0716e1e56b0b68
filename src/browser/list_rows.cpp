#include "browser/list_rows.h"

#include <algorithm>

#include "mci/mci_expand.h"
#include "screen/color_writer.h"

namespace nimbrel {
namespace {

// Line i, or the empty text for an index outside the file: no row may ever
// read past the table, whatever state a caller hands in.
std::string_view LineOrEmpty(const LineTable& lines, int i) {
  if (i < 1 || i > lines.LineCount) return {};
  return lines.At(i).View();
}

void WriteHighlightText(Console& c, std::string_view line) {
  Text stripped = StripColorCodes(line);
  stripped.Truncate(kRowWidth);
  WriteFramed(c, kHighlightOpen, stripped, kRowClose);
}

// One row of the row loop: WorkLine and RowText are built also for the
// current line, which the search and the View rely on afterwards.
void WriteListRow(Console& c, const ListWindow& list, const LineTable& lines, Scratch& scratch,
                  int i) {
  ConsoleClrEol(c);
  std::string_view line = LineOrEmpty(lines, i);
  BuildNormalRow(scratch, line);
  if (i == list.CurrentLine) {
    WriteHighlightText(c, line);
  } else {
    WriteFramed(c, kNormalOpen, scratch.RowText, kRowClose);
  }
}

}  // namespace

void SelectListWindow(Pc& pc) {
  ConsoleWindow(pc.console, 1, kListTop, kScreenColumns, kListBottom);
}

namespace {

// Whether a colour code may begin in the last two characters of text and
// so take characters from whatever follows it.
bool MayEndInACode(std::string_view text) {
  const std::size_t n = text.size();
  return (n >= 1 && IsColorIntroducer(text[n - 1])) || (n >= 2 && IsColorIntroducer(text[n - 2]));
}

}  // namespace

void WriteFramed(Console& c, std::string_view open, std::string_view body, std::string_view close) {
  // A frame of one back-quote code on each side (or none after) acts as
  // its attribute alone, when no code of the body runs into the close: so
  // the body need not be copied between them, which every row drawn did.
  if (IsBackQuoteCode(open) && (close.empty() || IsBackQuoteCode(close)) && !MayEndInACode(body) &&
      open.size() + body.size() + close.size() <= Text::kCapacity) {
    ConsoleSetAttr(c, BackQuoteCodeAttr(open[1], open[2]));
    WriteColored(c, body);
    if (!close.empty()) ConsoleSetAttr(c, BackQuoteCodeAttr(close[1], close[2]));
    return;
  }
  Text row(open);
  row.Append(body);
  row.Append(close);
  WriteColored(c, row);
}

void BuildNormalRow(Scratch& scratch, std::string_view line) {
  Text& work = scratch.WorkLine;
  // A line without an MCI introducer expands to itself: it goes to the work
  // line without a copy in between, and most lines have none.
  if (line.find(kMciIntroducer) == std::string_view::npos) {
    work.Assign(line);
  } else {
    work = ExpandMciCodes(line);
  }
  // The cut lies past the codes' width and a row's: a text no longer than a
  // row is kept whole, and its codes need not be counted.
  if (work.Length() > static_cast<std::size_t>(kRowWidth)) {
    work.Truncate(static_cast<std::size_t>(ColorCodeWidth(line)) + kRowWidth);
  }
  scratch.RowText.Assign(work);
}

void NormalRow(Pc& pc, Scratch& scratch, const LineTable& lines, int i) {
  BuildNormalRow(scratch, LineOrEmpty(lines, i));
  WriteFramed(pc.console, kNormalOpen, scratch.RowText, kRowClose);
}

void HighlightRow(Pc& pc, const LineTable& lines, int i) {
  WriteHighlightText(pc.console, LineOrEmpty(lines, i));
}

void DrawListRows(Pc& pc, const ListWindow& list, const LineTable& lines, Scratch& scratch) {
  Console& c = pc.console;
  const int first = std::max<int>(list.TopLine, 1);
  const int last = std::min<int>(list.BottomLine, lines.LineCount);
  for (int i = first; i < last; ++i) {
    WriteListRow(c, list, lines, scratch, i);
    ConsoleWriteLn(c);
  }
  if (first <= last) WriteListRow(c, list, lines, scratch, last);

  // A file shorter than the window: the rows below its last line are
  // blanked, so nothing an earlier screen left there shows as a line.
  const int drawn = std::max(last - first + 1, 0);
  if (drawn < kListRows) {
    const int x = ConsoleWhereX(c);
    const int y = ConsoleWhereY(c);
    for (int row = drawn + 1; row <= kListRows; ++row) {
      ConsoleGotoXY(c, 1, row);
      ConsoleClrEol(c);
    }
    ConsoleGotoXY(c, x, y);
  }
}

void RepaintList(Pc& pc, const ListWindow& list, const LineTable& lines, Scratch& scratch) {
  ConsoleSetAttr(pc.console, kAttrNormal);
  SelectListWindow(pc);
  ConsoleGotoXY(pc.console, 1, 1);
  DrawListRows(pc, list, lines, scratch);
}

}  // namespace nimbrel
