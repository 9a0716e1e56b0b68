// The main screen: title bar on row 1, the list window on rows 2 to 24,
// the command prompt on row 25; the list-window state and the two row forms.
//
// List rows are 1..23, relative to the list window (row r is screen row r+1).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pc.h"
#include "platform/short_string.h"
#include "state/line_table.h"

namespace nimbrel {

inline constexpr int kListRows = 23;
inline constexpr int kRowWidth = 79;

inline constexpr std::string_view kCommandPrompt =
    "`03E`08nter `03`08Command `0F(`0E?`08=`0EHelp`0F) `07:";

// What the list window shows. Invariants between commands: BottomLine =
// TopLine + rows - 1, TopLine <= CurrentLine <= BottomLine, CursorRow =
// CurrentLine - TopLine + 1, TopLine >= 1, BottomLine <= LineCount. A file
// of fewer than 23 lines shows lines 1..LineCount; an empty file has
// CurrentLine 0 and BottomLine 0 and shows nothing.
struct ListWindow {
  std::int16_t TopLine = 1;
  std::int16_t BottomLine = kListRows;
  std::int16_t CurrentLine = 1;
  std::uint8_t CursorRow = 1;
};

// Shared scratch strings: building a normal row leaves its texts here; the
// search and the View use them too.
struct Scratch {
  Text WorkLine;
  ShortString<kRowWidth> RowText;
};

// The start-up state for a file of lineCount lines.
ListWindow InitialListWindow(int lineCount);

// Makes rows 2..24 of the screen the active window.
void SelectListWindow(Pc& pc);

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

// The title bar shown on row 1 for a file: "`4F Nimbrel v1.2 " and the
// file's name and line count, 80 visible characters in white on red.
Text TitleBar(std::string_view fileName, int lineCount);
// Makes the whole screen the window and writes the command prompt at column
// 1 of row 25, clearing nothing; the caller selects the list window again.
void WriteCommandPrompt(Pc& pc);
// Start-up's one drawing of the whole screen, on a cleared screen: title
// bar, command prompt, then lines 1 to 23 (fewer for a shorter file) in the
// list window, which it leaves active.
void DrawFirstScreen(Pc& pc, const LineTable& lines, std::string_view fileName);

}  // namespace nimbrel
