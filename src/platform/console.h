// The emulated 80x25 PC text console: plain data and the services that
// change it. Nothing here talks to a terminal; a backend presents the cells
// as they stand.
//
// Coordinates: columns 1..80 and rows 1..25, counted from 1. The window is
// kept in absolute screen coordinates; every service that takes or gives a
// cursor position works relative to the active window, as the PC's text
// services did. A request that does not fit is refused and changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nimbrel {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// Attributes the program names.
inline constexpr std::uint8_t kAttrNormal = 0x07;     // light grey on black
inline constexpr std::uint8_t kAttrHighlight = 0x1F;  // white on blue
inline constexpr std::uint8_t kAttrBlink = 0x80;

// Control characters the character output acts on.
inline constexpr std::uint8_t kBell = 7;
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kLineFeed = 10;
inline constexpr std::uint8_t kCarriageReturn = 13;

// The characters ConsoleWriteChar acts on rather than shows.
constexpr bool IsConsoleControl(std::uint8_t ch) {
  return ch <= kCarriageReturn && ((1u << ch) & ((1u << kBell) | (1u << kBackspace) |
                                                 (1u << kLineFeed) | (1u << kCarriageReturn))) != 0;
}

// Cursor shapes (start and end scan line registers).
inline constexpr std::uint8_t kCursorHiddenStart = 0x26;
inline constexpr std::uint8_t kCursorHiddenEnd = 0x07;
inline constexpr std::uint8_t kCursorShownStart = 0x05;
inline constexpr std::uint8_t kCursorShownEnd = 0x06;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = kAttrNormal;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Console {
  std::array<Cell, kScreenColumns * kScreenRows> cells{};
  // Active window, absolute and inclusive.
  int windowLeft = 1;
  int windowTop = 1;
  int windowRight = kScreenColumns;
  int windowBottom = kScreenRows;
  // Cursor, absolute.
  int cursorColumn = 1;
  int cursorRow = 1;
  std::uint8_t attr = kAttrNormal;
  // Cursor shape registers; bit 5 of the start register hides the cursor.
  std::uint8_t cursorStart = kCursorShownStart;
  std::uint8_t cursorEnd = kCursorShownEnd;
  // Counts every bell character written; a backend rings the difference.
  std::uint32_t bellCount = 0;
};

// Cell at an absolute position (1-based); no bounds check.
inline Cell& ConsoleCell(Console& c, int column, int row) {
  return c.cells[(row - 1) * kScreenColumns + (column - 1)];
}
inline const Cell& ConsoleCell(const Console& c, int column, int row) {
  return c.cells[(row - 1) * kScreenColumns + (column - 1)];
}

inline bool ConsoleCursorVisible(const Console& c) { return (c.cursorStart & 0x20) == 0; }

// Makes the rectangle (absolute, inclusive) the window and puts the cursor at
// its top-left. Refused, keeping the old window and cursor, unless
// 1 <= left <= right <= 80 and 1 <= top <= bottom <= 25.
bool ConsoleWindow(Console& c, int left, int top, int right, int bottom);

// Window-relative cursor position; a position outside the window is ignored.
void ConsoleGotoXY(Console& c, int column, int row);
int ConsoleWhereX(const Console& c);
int ConsoleWhereY(const Console& c);
int ConsoleWindowWidth(const Console& c);
int ConsoleWindowHeight(const Console& c);

void ConsoleSetAttr(Console& c, std::uint8_t attr);

// Blanks the window in the current attribute; cursor to its top-left.
void ConsoleClrScr(Console& c);
// Blanks from the cursor to the window's right edge; the cursor stays.
void ConsoleClrEol(Console& c);
// At the cursor's row: that row and those below move down one, the bottom
// row of the window is lost, the new row is blank. The cursor stays.
void ConsoleInsLine(Console& c);
// At the cursor's row: the rows below move up one, the window's bottom row
// becomes blank. The cursor stays.
void ConsoleDelLine(Console& c);
// The window's rows move up `rows` rows at once; the rows that come in at
// the bottom are blank in the current attribute, and a count of the
// window's height or more blanks it all. The cursor stays. As many line
// feeds on the bottom row give the same screen when the attribute does not
// change between them.
void ConsoleScrollUp(Console& c, int rows);

// Character output: a printable byte goes into the cell at the cursor and the
// cursor moves right, wrapping behind the window's right edge and scrolling
// past its bottom row. 7 counts a bell, 8 moves one left (not past the left
// edge), 10 moves down one row keeping the column (scrolling at the bottom),
// 13 moves to column 1.
void ConsoleWriteChar(Console& c, std::uint8_t ch);
void ConsoleWrite(Console& c, std::string_view text);
// Characters 13 and 10.
void ConsoleWriteLn(Console& c);

// Writes bytes as glyphs from the cursor, acting on none of them, clipped at
// the window's right edge: filling the last column neither wraps nor
// scrolls. The cursor ends behind the last byte written, or stays on the
// right edge's cell when the row was filled (so a following clear to end of
// row would blank that cell: callers clear only when the row is not full).
void ConsoleWriteGlyphs(Console& c, std::string_view text);

// Cursor shape registers, as the video service takes them.
void ConsoleSetCursorShape(Console& c, std::uint8_t start, std::uint8_t end);

// One row of the screen (absolute, 1-based) as its 80 bytes: for tests and
// for writing the final screen out.
std::string ConsoleRowText(const Console& c, int row);

}  // namespace nimbrel
