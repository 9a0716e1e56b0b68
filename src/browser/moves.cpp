/*
 * Moves the highlight by one line or by a page, keeping the ListWindow fields and the screen in
 * step. A single step rewrites two rows, scrolling the console first when the new line lies
 * outside the window; a page step sets a new window and redraws it through the row loop. Rows are
 * relative to the list window, which must be active on entry.
 */
#include "browser/moves.h"

#include <algorithm>

#include "browser/list_rows.h"

namespace nimbrel {
namespace {

void EndOfFileTone(Pc& pc) { PcTone(pc, kEndOfFileHertz, kEndOfFileMilliseconds); }

// Puts the cursor on column 1 of a list row and blanks the row in the
// attribute in force.
void ClearRow(Pc& pc, int row) {
  ConsoleGotoXY(pc.console, 1, row);
  ConsoleClrEol(pc.console);
}

// The row is derived from the lines, so current must lie within top..bottom for the highlight to
// land inside the window.
void SetCurrent(ListWindow& list, int top, int bottom, int current) {
  list.TopLine = static_cast<std::int16_t>(top);
  list.BottomLine = static_cast<std::int16_t>(bottom);
  list.CurrentLine = static_cast<std::int16_t>(current);
  list.CursorRow = static_cast<std::uint8_t>(current - top + 1);
}

// The last window of the file: its last 23 lines, or all of a shorter file.
void LastPage(ListWindow& list, int lineCount) {
  // 100 lines give 78..100 with the cursor on row 23; 10 lines give 1..10 with it on row 10.
  SetCurrent(list, std::max(lineCount - (kListRows - 1), 1), lineCount, lineCount);
}

void FirstPage(ListWindow& list, int lineCount) {
  SetCurrent(list, 1, std::min(lineCount, kListRows), 1);
}

}  // namespace

void MoveUp(Pc& pc, ListWindow& list, const LineTable& lines, Scratch& scratch) {
  // An empty file has no current line (0): it only beeps.
  if (list.CurrentLine <= 1) EndOfFileTone(pc);

  // Afterwards CurrentLine equals TopLine, so the block below cannot run as well and one call
  // moves one line. CursorRow stays 1.
  if (list.CurrentLine - 1 >= 1 && list.CurrentLine - 1 < list.TopLine) {
    --list.TopLine;
    --list.BottomLine;
    --list.CurrentLine;
    ClearRow(pc, 1);
    ConsoleInsLine(pc.console);
    HighlightRow(pc, lines, list.CurrentLine);
    ClearRow(pc, ConsoleWhereY(pc.console) + 1);
    NormalRow(pc, scratch, lines, list.CurrentLine + 1);
  }

  if (list.CurrentLine - 1 > 0 && list.CurrentLine - 1 >= list.TopLine) {
    --list.CursorRow;
    --list.CurrentLine;
    ClearRow(pc, list.CursorRow + 1);
    NormalRow(pc, scratch, lines, list.CurrentLine + 1);
    ClearRow(pc, list.CursorRow);
    HighlightRow(pc, lines, list.CurrentLine);
  }
}

void MoveDown(Pc& pc, ListWindow& list, const LineTable& lines, Scratch& scratch) {
  if (list.CurrentLine >= lines.LineCount) EndOfFileTone(pc);

  if (list.CurrentLine + 1 <= lines.LineCount && list.CurrentLine + 1 > list.BottomLine) {
    ++list.TopLine;
    ++list.BottomLine;
    ++list.CurrentLine;
    ConsoleGotoXY(pc.console, 1, 1);
    // Pulls the old highlight up to row 22, to be rewritten there as a normal row, and frees row
    // 23 for the new line.
    ConsoleDelLine(pc.console);
    ClearRow(pc, kListRows - 1);
    NormalRow(pc, scratch, lines, list.CurrentLine - 1);
    ClearRow(pc, kListRows);
    HighlightRow(pc, lines, list.CurrentLine);
  }

  if (list.CurrentLine + 1 <= lines.LineCount && list.CurrentLine + 1 <= list.BottomLine) {
    ++list.CurrentLine;
    ++list.CursorRow;
    ClearRow(pc, list.CursorRow - 1);
    NormalRow(pc, scratch, lines, list.CurrentLine - 1);
    ClearRow(pc, list.CursorRow);
    HighlightRow(pc, lines, list.CurrentLine);
  }
}

void PageDown(Pc& pc, ListWindow& list, const LineTable& lines, Scratch& scratch) {
  if (lines.LineCount == 0) {
    EndOfFileTone(pc);
    return;
  }
  ConsoleGotoXY(pc.console, 1, 1);
  if (list.BottomLine + kListRows > lines.LineCount) {
    LastPage(list, lines.LineCount);
  } else {
    SetCurrent(list, list.TopLine + kListRows, list.BottomLine + kListRows,
               list.CurrentLine + kListRows);
  }
  DrawListRows(pc, list, lines, scratch);
}

void PageUp(Pc& pc, ListWindow& list, const LineTable& lines, Scratch& scratch) {
  if (lines.LineCount == 0) {
    EndOfFileTone(pc);
    return;
  }
  ConsoleGotoXY(pc.console, 1, 1);
  if (list.TopLine - kListRows < 1) {
    FirstPage(list, lines.LineCount);
  } else {
    SetCurrent(list, list.TopLine - kListRows, list.BottomLine - kListRows,
               list.CurrentLine - kListRows);
  }
  DrawListRows(pc, list, lines, scratch);
}

}  // namespace nimbrel
