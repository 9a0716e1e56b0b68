// Where the main screen's parts stand on the 80x25 screen: the title bar on
// row 1, the list window on rows 2 to 24, the command prompt on row 25.
//
// List rows are 1..23, relative to the list window (row r is screen row r+1).
#pragma once

namespace nimbrel {

// The list window: every column of screen rows kListTop to kListBottom.
inline constexpr int kListTop = 2;
inline constexpr int kListRows = 23;
inline constexpr int kListBottom = kListTop + kListRows - 1;

// The most characters a list row shows, colour-code characters counted
// where a row form cuts its text.
inline constexpr int kRowWidth = 79;

}  // namespace nimbrel
