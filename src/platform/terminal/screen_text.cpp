/*
 * Turns console cells into UTF-8 lines, each row trimmed from the right, down to the cursor's row.
 */
#include "platform/terminal/screen_text.h"

#include "platform/cp437.h"

namespace nimbrel {

std::string ConsoleRowUtf8(const Console& console, int row) {
  int end = kScreenColumns;
  while (end > 0) {
    const std::uint8_t ch = ConsoleCell(console, end, row).ch;
    // A 0 cell is trimmed like a space, but left of the last visible character it is still
    // converted.
    if (ch != ' ' && ch != 0) break;
    --end;
  }
  std::string out;
  for (int x = 1; x <= end; ++x) AppendUtf8(out, Cp437ToUnicode(ConsoleCell(console, x, row).ch));
  return out;
}

std::string ConsoleLeftoverText(const Console& console) {
  std::string out;
  const int cursorRow = console.cursorRow < 1             ? 1
                        : console.cursorRow > kScreenRows ? kScreenRows
                                                          : console.cursorRow;
  for (int row = 1; row <= cursorRow; ++row) {
    std::string line = ConsoleRowUtf8(console, row);
    // Empty rows above still give a newline: text on row 1 alone, cursor on row 3, gives
    // "text\n\n".
    if (row == cursorRow && line.empty()) break;
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace nimbrel
