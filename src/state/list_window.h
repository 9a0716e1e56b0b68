// The list-window state: which lines the list window shows and which of
// them is the current line. Every command reads it; the moves, the search
// and start-up change it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "state/layout.h"

namespace nimbrel {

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

// The start-up state for a file of lineCount lines.
inline ListWindow InitialListWindow(int lineCount) {
  ListWindow list;
  list.TopLine = 1;
  list.BottomLine = static_cast<std::int16_t>(std::clamp(lineCount, 0, kListRows));
  list.CurrentLine = lineCount > 0 ? 1 : 0;
  list.CursorRow = 1;
  return list;
}

}  // namespace nimbrel
