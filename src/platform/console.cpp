#include "platform/console.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/eight_bytes.h"

namespace nimbrel {
namespace {

// Words stored and loaded as one: a checked build tests an access once,
// however wide, and cell by cell it tests every byte. (Without wide
// registers the compiler splits them; the test stays one.)
typedef std::uint64_t TwoWords __attribute__((vector_size(16)));
typedef std::uint64_t FourWords __attribute__((vector_size(32)));

// Cells from at on take the bytes of words.
template <typename Words>
void PutCells(Cell* at, const Words& words) {
  std::memcpy(static_cast<void*>(at), &words, sizeof(words));
}

// The cells from first on take value, sixteen to a store: rows are blanked
// after nearly every row written.
void FillCells(Cell* first, std::size_t count, Cell value) {
  if (count < 4) {
    for (std::size_t i = 0; i < count; ++i) first[i] = value;
    return;
  }
  std::uint16_t one;
  static_assert(sizeof(one) == sizeof(Cell));
  std::memcpy(&one, &value, sizeof(one));
  const std::uint64_t four = one * std::uint64_t{0x0001000100010001};
  // The last store of each size ends at the last cell, over some already
  // filled.
  if (count < 16) {
    for (std::size_t i = 0; i + 4 < count; i += 4) PutCells(first + i, four);
    PutCells(first + count - 4, four);
    return;
  }
  const FourWords sixteen = {four, four, four, four};
  for (std::size_t i = 0; i + 16 < count; i += 16) {
    PutCells(first + i, sixteen);
  }
  PutCells(first + count - 16, sixteen);
}

// A row's cells within the window lie side by side, so rows are filled and
// copied whole: scrolling a full window moves nearly 2000 cells.
void BlankRow(Console& c, int row, int fromColumn) {
  if (fromColumn > c.windowRight) return;
  // Both ends are indexed, so a checked build checks the whole run.
  Cell* first = &ConsoleCell(c, fromColumn, row);
  (void)ConsoleCell(c, c.windowRight, row);
  FillCells(first, static_cast<std::size_t>(c.windowRight - fromColumn + 1), Cell{' ', c.attr});
}

void CopyRow(Console& c, int fromRow, int toRow) {
  const Cell* from = &ConsoleCell(c, c.windowLeft, fromRow);
  Cell* to = &ConsoleCell(c, c.windowLeft, toRow);
  (void)ConsoleCell(c, c.windowRight, fromRow);
  (void)ConsoleCell(c, c.windowRight, toRow);
  std::memcpy(to, from, sizeof(Cell) * static_cast<std::size_t>(ConsoleWindowWidth(c)));
}

// Kept out of line so that the compiler can't join two copies through a
// buffer into the one overlapping move they stand in for.
[[gnu::noinline]] void CopyCells(Cell* to, const Cell* from, std::size_t count) {
  std::memcpy(to, from, sizeof(Cell) * count);
}

// Rows from..from + count - 1 of the window move to start at row to, one
// row up or down. In a window as wide as the screen the rows lie end to end
// and move as one block, through a buffer rather than as one overlapping
// move: under AddressSanitizer an overlapping move goes byte by byte, and
// row by row it is two dozen checked copies (scrolling was most of a fuzz
// run).
void MoveRows(Console& c, int from, int to, int count) {
  if (count <= 0) return;
  if (c.windowLeft == 1 && c.windowRight == kScreenColumns) {
    const Cell* source = &ConsoleCell(c, 1, from);
    Cell* target = &ConsoleCell(c, 1, to);
    (void)ConsoleCell(c, kScreenColumns, from + count - 1);
    (void)ConsoleCell(c, kScreenColumns, to + count - 1);
    const auto cells = static_cast<std::size_t>(count) * kScreenColumns;
    // Not on the stack: a checked build marks a 4 KB local out and back in
    // on every call.
    thread_local std::array<Cell, kScreenColumns * kScreenRows> moving;
    CopyCells(moving.data(), source, cells);
    CopyCells(target, moving.data(), cells);
  } else if (to < from) {
    for (int y = 0; y < count; ++y) CopyRow(c, from + y, to + y);
  } else {
    for (int y = count - 1; y >= 0; --y) CopyRow(c, from + y, to + y);
  }
}

// Rows first..window bottom move up by rows (at most all of them); the rows
// that come in at the bottom are blank.
void ShiftUp(Console& c, int first, int rows) {
  rows = std::min(rows, c.windowBottom - first + 1);
  MoveRows(c, first + rows, first, c.windowBottom - first + 1 - rows);
  for (int y = c.windowBottom - rows + 1; y <= c.windowBottom; ++y) BlankRow(c, y, c.windowLeft);
}

void NextRow(Console& c) {
  if (c.cursorRow < c.windowBottom) {
    ++c.cursorRow;
  } else {
    ShiftUp(c, c.windowTop, 1);
  }
}

}  // namespace

bool ConsoleWindow(Console& c, int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right ||
      top > bottom) {
    return false;
  }
  c.windowLeft = left;
  c.windowTop = top;
  c.windowRight = right;
  c.windowBottom = bottom;
  c.cursorColumn = left;
  c.cursorRow = top;
  return true;
}

void ConsoleGotoXY(Console& c, int column, int row) {
  int x = c.windowLeft + column - 1;
  int y = c.windowTop + row - 1;
  if (column < 1 || row < 1 || x > c.windowRight || y > c.windowBottom) return;
  c.cursorColumn = x;
  c.cursorRow = y;
}

int ConsoleWhereX(const Console& c) { return c.cursorColumn - c.windowLeft + 1; }
int ConsoleWhereY(const Console& c) { return c.cursorRow - c.windowTop + 1; }
int ConsoleWindowWidth(const Console& c) { return c.windowRight - c.windowLeft + 1; }
int ConsoleWindowHeight(const Console& c) { return c.windowBottom - c.windowTop + 1; }

void ConsoleSetAttr(Console& c, std::uint8_t attr) { c.attr = attr; }

void ConsoleClrScr(Console& c) {
  for (int y = c.windowTop; y <= c.windowBottom; ++y) BlankRow(c, y, c.windowLeft);
  c.cursorColumn = c.windowLeft;
  c.cursorRow = c.windowTop;
}

void ConsoleClrEol(Console& c) { BlankRow(c, c.cursorRow, c.cursorColumn); }

void ConsoleInsLine(Console& c) {
  MoveRows(c, c.cursorRow, c.cursorRow + 1, c.windowBottom - c.cursorRow);
  BlankRow(c, c.cursorRow, c.windowLeft);
}

void ConsoleDelLine(Console& c) { ShiftUp(c, c.cursorRow, 1); }

void ConsoleScrollUp(Console& c, int rows) {
  if (rows > 0) ShiftUp(c, c.windowTop, rows);
}

void ConsoleWriteChar(Console& c, std::uint8_t ch) {
  switch (ch) {
    case kBell: ++c.bellCount; return;
    case kBackspace:
      if (c.cursorColumn > c.windowLeft) --c.cursorColumn;
      return;
    case kLineFeed: NextRow(c); return;
    case kCarriageReturn: c.cursorColumn = c.windowLeft; return;
    default: break;
  }
  ConsoleCell(c, c.cursorColumn, c.cursorRow) = Cell{ch, c.attr};
  if (c.cursorColumn < c.windowRight) {
    ++c.cursorColumn;
  } else {
    c.cursorColumn = c.windowLeft;
    NextRow(c);
  }
}

namespace {

// Of eight characters, those the console acts on, marked as EightBytesEqual
// marks them; without a branch per character.
constexpr std::uint64_t ConsoleControls(std::uint64_t eight) {
  return EightBytesEqual(eight, kBell) | EightBytesEqual(eight, kBackspace) |
         EightBytesEqual(eight, kLineFeed) | EightBytesEqual(eight, kCarriageReturn);
}

// The low four bytes of word, each in the low byte of its own 16 bits: four
// characters as the character bytes of four cells (Cell is its character,
// then its attribute).
constexpr std::uint64_t SpreadFour(std::uint64_t word) {
  word &= 0xFFFFFFFF;
  word = (word | (word << 16)) & 0x0000FFFF0000FFFF;
  return (word | (word << 8)) & 0x00FF00FF00FF00FF;
}
static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0);

// Puts the bytes of text into the cells from at on, as glyphs in attr, and
// gives how many it put: all of them, or with kStopAtControls those before
// the first character the console acts on. Sixteen or eight characters go
// to a load and a store: one by one, a checked build tests every byte read
// and written. The words hold the first character lowest, as a
// little-endian load gives it; on other machines the characters go one by
// one.
template <bool kStopAtControls>
std::size_t PutGlyphs(Cell* at, std::string_view text, std::uint8_t attr) {
  const std::size_t length = text.size();
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t attrs = attr * std::uint64_t{0x0100010001000100};
    for (; length - i >= 16; i += 16) {
      TwoWords sixteen;
      std::memcpy(&sixteen, text.data() + i, sizeof(sixteen));
      if constexpr (kStopAtControls) {
        if ((ConsoleControls(sixteen[0]) | ConsoleControls(sixteen[1])) != 0) break;
      }
      const FourWords cells = {SpreadFour(sixteen[0]) | attrs, SpreadFour(sixteen[0] >> 32) | attrs,
                               SpreadFour(sixteen[1]) | attrs,
                               SpreadFour(sixteen[1] >> 32) | attrs};
      PutCells(at + i, cells);
    }
    for (; length - i >= 8; i += 8) {
      const std::uint64_t eight = EightBytes(text.data() + i);
      if constexpr (kStopAtControls) {
        if (ConsoleControls(eight) != 0) break;
      }
      const TwoWords cells = {SpreadFour(eight) | attrs, SpreadFour(eight >> 32) | attrs};
      PutCells(at + i, cells);
    }
  }
  for (; i < length; ++i) {
    const auto ch = static_cast<std::uint8_t>(text[i]);
    if constexpr (kStopAtControls) {
      if (IsConsoleControl(ch)) break;
    }
    at[i] = Cell{ch, attr};
  }
  return i;
}

}  // namespace

void ConsoleWrite(Console& c, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Shown characters short of the window's right edge go straight into
    // the row; the rest (a control character, the wrap) go one by one.
    const auto room = static_cast<std::size_t>(c.windowRight - c.cursorColumn);
    // Cut by hand: substr's checks give the checked build a stack frame to
    // set up on every call.
    const std::size_t rest = text.size() - i;
    const std::string_view run(text.data() + i, rest < room ? rest : room);
    const std::size_t put =
        PutGlyphs<true>(&ConsoleCell(c, c.cursorColumn, c.cursorRow), run, c.attr);
    i += put;
    c.cursorColumn += static_cast<int>(put);
    if (i < text.size()) ConsoleWriteChar(c, static_cast<std::uint8_t>(text[i++]));
  }
}

void ConsoleWriteLn(Console& c) {
  ConsoleWriteChar(c, kCarriageReturn);
  ConsoleWriteChar(c, kLineFeed);
}

void ConsoleWriteGlyphs(Console& c, std::string_view text) {
  if (text.empty()) return;
  const auto room = static_cast<std::size_t>(c.windowRight - c.cursorColumn + 1);
  const std::size_t count = text.size() < room ? text.size() : room;
  // Both ends are indexed, so a checked build checks the whole run.
  Cell* first = &ConsoleCell(c, c.cursorColumn, c.cursorRow);
  (void)ConsoleCell(c, c.cursorColumn + static_cast<int>(count) - 1, c.cursorRow);
  PutGlyphs<false>(first, std::string_view(text.data(), count), c.attr);
  // A filled row leaves the cursor on its last cell.
  c.cursorColumn += static_cast<int>(count == room ? count - 1 : count);
}

void ConsoleSetCursorShape(Console& c, std::uint8_t start, std::uint8_t end) {
  c.cursorStart = start;
  c.cursorEnd = end;
}

std::string ConsoleRowText(const Console& c, int row) {
  std::string out(kScreenColumns, ' ');
  for (int x = 1; x <= kScreenColumns; ++x) {
    out[x - 1] = static_cast<char>(ConsoleCell(c, x, row).ch);
  }
  return out;
}

}  // namespace nimbrel
