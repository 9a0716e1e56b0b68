#include "platform/windows/console_state.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <string>

#include "platform/cp437.h"

namespace nimbrel {
namespace {

// The console's cursor size (percent of the cell) for the PC's shape
// registers: the scan lines from start to end of a cell of eight.
DWORD CursorSize(std::uint8_t start, std::uint8_t end) {
  const int first = start & 0x1F, last = end & 0x1F;
  const int lines = last >= first ? last - first + 1 : 8 - first + last + 1;
  const int percent = lines * 100 / 8;
  return static_cast<DWORD>(percent < 1 ? 1 : percent > 100 ? 100 : percent);
}

}  // namespace

void ConsoleBackend::State::PresentNotice() {
  if (tooSmall && noticeRows == rows && noticeColumns == columns) return;
  tooSmall = true;
  noticeRows = rows;
  noticeColumns = columns;
  char size[64];
  std::snprintf(size, sizeof size, "This console is %dx%d.", columns, rows);
  const std::string notice[] = {"Nimbrel needs a console of 80x25", "(80 columns, 25 rows).", size,
                                "Make it larger to go on."};
  if (vt) {
    writer->Notice(notice, 4, frame);
    return;
  }
  // Cells: the window cleared, the lines cut to its width.
  const DWORD area = static_cast<DWORD>(rows) * static_cast<DWORD>(columns);
  DWORD done = 0;
  for (int r = 0; r < rows; ++r) {
    const COORD at = {originX, static_cast<SHORT>(originY + r)};
    FillConsoleOutputCharacterW(out, L' ', static_cast<DWORD>(columns), at, &done);
    FillConsoleOutputAttribute(out, kAttrNormal, static_cast<DWORD>(columns), at, &done);
  }
  (void)area;
  for (int i = 0; i < 4 && i < rows; ++i) {
    const std::wstring text =
        WideForConsole(notice[i].substr(0, static_cast<std::size_t>(columns)));
    const COORD at = {originX, static_cast<SHORT>(originY + i)};
    WriteConsoleOutputCharacterW(out, text.data(), static_cast<DWORD>(text.size()), at, &done);
  }
  CONSOLE_CURSOR_INFO hidden = {cursorBefore.dwSize == 0 ? 25 : cursorBefore.dwSize, FALSE};
  SetConsoleCursorInfo(out, &hidden);
  shownCursorVisible = -1;
  shownValid = false;
}

// Each row that changed goes into the console's cells in one call.
void ConsoleBackend::State::PresentCells(const Console& console) {
  for (int r = 0; r < kScreenRows; ++r) {
    std::array<CHAR_INFO, kScreenColumns> row;
    bool same = shownValid;
    for (int c = 0; c < kScreenColumns; ++c) {
      const Cell& cell = console.cells[static_cast<std::size_t>(r * kScreenColumns + c)];
      CHAR_INFO& info = row[static_cast<std::size_t>(c)];
      info.Char.UnicodeChar = cell.ch == 0 ? L' ' : static_cast<WCHAR>(Cp437ToUnicode(cell.ch));
      // The console's attribute is the PC's, but for bit 7, which is a
      // bright background there: blinking text keeps its own background.
      info.Attributes = static_cast<WORD>(cell.attr & 0x7F);
      CHAR_INFO& was = shown[static_cast<std::size_t>(r * kScreenColumns + c)];
      if (was.Char.UnicodeChar != info.Char.UnicodeChar || was.Attributes != info.Attributes) {
        same = false;
      }
    }
    if (same) continue;
    for (int c = 0; c < kScreenColumns; ++c) {
      shown[static_cast<std::size_t>(r * kScreenColumns + c)] = row[static_cast<std::size_t>(c)];
    }
    SMALL_RECT to = {originX, static_cast<SHORT>(originY + r),
                     static_cast<SHORT>(originX + kScreenColumns - 1),
                     static_cast<SHORT>(originY + r)};
    WriteConsoleOutputW(out, row.data(), COORD{kScreenColumns, 1}, COORD{0, 0}, &to);
  }
  shownValid = true;
  const int x = originX + console.cursorColumn - 1, y = originY + console.cursorRow - 1;
  if (x != shownCursorX || y != shownCursorY) {
    SetConsoleCursorPosition(out, COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)});
    shownCursorX = x;
    shownCursorY = y;
  }
}

// The console's cursor in the shape the program set: its size, and hidden
// or shown.
void ConsoleBackend::State::ShowCursorShape(const Console& console) {
  const DWORD size = CursorSize(console.cursorStart, console.cursorEnd);
  const int visible = ConsoleCursorVisible(console) ? 1 : 0;
  if (size == shownCursorSize && visible == shownCursorVisible) return;
  shownCursorSize = size;
  shownCursorVisible = visible;
  CONSOLE_CURSOR_INFO info = {size, visible ? TRUE : FALSE};
  SetConsoleCursorInfo(out, &info);
}

}  // namespace nimbrel
