// The list window's drawing: the two row forms, the row loop and the full
// redraw. The state they draw from is in state/.
//
// List rows are 1..23, relative to the list window (row r is screen row r+1).
#pragma once

#include <string_view>

#include "platform/pc.h"
#include "state/line_table.h"
#include "state/list_window.h"
#include "state/scratch.h"

namespace nimbrel {

// The colour codes a row's text is framed in: a normal row opens and closes
// in attribute 7, the highlighted row opens in 1F.
inline constexpr std::string_view kNormalOpen = "`07";
inline constexpr std::string_view kHighlightOpen = "`1F";
inline constexpr std::string_view kRowClose = "`07";

// Makes rows 2..24 of the screen the active window.
void SelectListWindow(Pc& pc);

// Writes open + body + close as one colour-coded text, built on the stack.
void WriteFramed(Console& c, std::string_view open, std::string_view body, std::string_view close);

// Builds WorkLine and RowText from a line, as a normal row shows it.
void BuildNormalRow(Scratch& scratch, std::string_view line);
// Builds and writes line i as a normal row at the cursor.
void NormalRow(Pc& pc, Scratch& scratch, const LineTable& lines, int i);
// Writes line i as the highlighted row at the cursor.
void HighlightRow(Pc& pc, const LineTable& lines, int i);

// The row loop that ends every full redraw: rows TopLine..BottomLine from
// the cursor on, each cleared first, a line end after all but the last.
void DrawListRows(Pc& pc, const ListWindow& list, const LineTable& lines, Scratch& scratch);
// Attribute 7, list window selected, cursor home, then the row loop.
void RepaintList(Pc& pc, const ListWindow& list, const LineTable& lines, Scratch& scratch);

}  // namespace nimbrel
