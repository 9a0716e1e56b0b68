/*
 * Prices screen updates in bytes without producing any output. A simulated Cursor, holding
 * position, pen and colour model, starts from the old screen's state and is passed by reference
 * from cell to cell and row to row, so each cost depends on what was sent before it. Where there
 * are two ways to do something, each is played on a copy of the Cursor, and the cheaper copy
 * becomes the state for the next step. SgrCost and CursorMoveCost supply the prices; SameLook
 * decides what counts as a change.
 */
#include "fewest_bytes.h"

#include <algorithm>

namespace nimbrel::bench {
namespace {

int Digits(int n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// Glyph 0 counts as a blank like the space, and Utf8Length prices it at one byte.
bool IsBlank(const TermCell& c) { return c.glyph == U' ' || c.glyph == 0; }

int Utf8Length(char32_t cp) {
  if (cp == 0 || cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  return 4;
}

// "38;2;r;g;b" (or 48): seven bytes around the three numbers.
int DirectParam(int rgb) {
  // The fixed seven are "38;2;" and the two later semicolons: 0x0000AA costs 7 + 1 + 1 + 3 = 12.
  return 7 + Digits((rgb >> 16) & 0xFF) + Digits((rgb >> 8) & 0xFF) + Digits(rgb & 0xFF);
}

// The colour as 0xRRGGBB when the direct model sends it so; -1 when it goes
// as an index either way (the default, or one of the 240 beyond the
// sixteen).
int DirectRgb(int color, ColourModel model) {
  if (color >= kDirectBase) return color - kDirectBase;
  // Index 4 becomes console colour 1 and so 0x0000AA.
  if (model == ColourModel::kDirect && color >= 0 && color < 16) {
    return ConsoleRgb(ConsoleColourOfIndex(color));
  }
  return -1;
}

int ForegroundParam(int color, ColourModel model) {
  // The test is >= 0 because black is 0 and still goes as a direct colour.
  if (const int rgb = DirectRgb(color, model); rgb >= 0) return DirectParam(rgb);
  if (color < 0 || color < 16) return 2;  // 39, 30..37, 90..97
  return 5 + Digits(color);               // 38;5;n
}
int BackgroundParam(int color, ColourModel model) {
  if (const int rgb = DirectRgb(color, model); rgb >= 0) return DirectParam(rgb);
  if (color < 0 || color < 8) return 2;  // 49, 40..47
  if (color < 16) return 3;              // 100..107
  return 5 + Digits(color);              // 48;5;n
}

// Bytes of "ESC [ p1;p2... m" for parameters of these lengths; 0 for none.
int SgrLength(const std::vector<int>& params) {
  if (params.empty()) return 0;
  // ESC, [ and m, plus a semicolon between parameters: lengths 0 and 2 make 3 + 1 + 2 = 6, as in
  // "ESC [ ; 44 m".
  int length = 3 + static_cast<int>(params.size()) - 1;
  for (int p : params) length += p;
  return length;
}

struct Cursor {
  int row, column;
  Pen pen;
  ColourModel model;
};

// Charges for the pen change and the text, then moves the simulated state on. The cost must be
// taken before the pen is updated, or the comparison would find no difference.
int WriteCell(Cursor& at, const TermCell& cell) {
  const bool blank = IsBlank(cell);
  int cost = SgrCost(at.pen, cell.pen, blank, at.model);
  if (blank) {
    at.pen.background = cell.pen.background;
    at.pen.reverse = cell.pen.reverse;
  } else {
    at.pen = cell.pen;
  }
  // After column 80 the cursor stays there, so a following row has to be reached by a priced move.
  at.column = std::min(at.column + 1, kTermColumns);
  return cost + Utf8Length(cell.glyph);
}

int MoveTo(Cursor& at, int row, int column) {
  const int cost = CursorMoveCost(at.row, at.column, row, column);
  at.row = row;
  at.column = column;
  return cost;
}

// Erase to the end of the row in the blank's background.
int EraseTail(Cursor& at, const TermCell& blank) {
  // The 3 is "ESC [ K", which leaves the cursor where it is; hence no column change here.
  const int cost = SgrCost(at.pen, blank.pen, true, at.model) + 3;
  at.pen.background = blank.pen.background;
  at.pen.reverse = blank.pen.reverse;
  return cost;
}

// First column of the run of alike blanks that ends the row (81: none).
int TrailingBlankStart(const TermScreen& s, int row) {
  // The last cell sets the look the run must share: text in columns 1 to 10 followed by alike
  // blanks gives 11, and a wholly blank row gives 1.
  const TermCell& last = s.At(row, kTermColumns);
  if (!IsBlank(last)) return kTermColumns + 1;
  int column = kTermColumns;
  while (column > 1 && IsBlank(s.At(row, column - 1)) && SameLook(s.At(row, column - 1), last)) {
    --column;
  }
  return column;
}

int RewriteRow(Cursor& at, const TermScreen& before, const TermScreen& after, int row) {
  const int tail = TrailingBlankStart(after, row);
  bool needErase = false;
  // An erase is needed only if the old row shows something else in the tail; otherwise the tail
  // costs nothing.
  for (int c = tail; c <= kTermColumns; ++c) {
    if (!SameLook(before.At(row, c), after.At(row, c))) needErase = true;
  }
  const TermCell& blank = after.At(row, kTermColumns);
  // Erase after the text, or the whole row first: whichever is shorter.
  Cursor late = at;
  int lateCost = MoveTo(late, row, 1);
  for (int c = 1; c < tail; ++c) lateCost += WriteCell(late, after.At(row, c));
  if (needErase) lateCost += EraseTail(late, blank);
  // Erasing first wins when the arriving pen already has the tail's background but the text ends
  // in another: the erase then costs 3 bytes, with no pen change before it. Nothing is lost, as
  // every cell before the tail is written afterwards.
  Cursor early = at;
  int earlyCost = MoveTo(early, row, 1);
  if (needErase) earlyCost += EraseTail(early, blank);
  for (int c = 1; c < tail; ++c) earlyCost += WriteCell(early, after.At(row, c));
  if (lateCost <= earlyCost) {
    at = late;
    return lateCost;
  }
  at = early;
  return earlyCost;
}

int ChangedRow(Cursor& at, const TermScreen& before, const TermScreen& after, int row) {
  const int tail = TrailingBlankStart(after, row);
  int cost = 0;
  bool placed = false;
  int firstTailChange = 0;
  // Columns are visited left to right up to the first change inside the closing run of blanks,
  // which is settled separately below.
  for (int c = 1; c <= kTermColumns; ++c) {
    if (SameLook(before.At(row, c), after.At(row, c))) continue;
    if (c >= tail) {
      firstTailChange = c;
      break;
    }
    if (!placed || at.column != c) {
      // Jump over the unchanged gap, or write through it.
      int jump = CursorMoveCost(at.row, at.column, row, c);
      // Writing through is possible only to the right on the same row, once this row has been
      // entered. With an unchanged pen, a gap of three costs 3 bytes against 4 for the move; a gap
      // of four ties and is jumped.
      if (placed && at.row == row && at.column < c) {
        Cursor through = at;
        int bridge = 0;
        for (int g = at.column; g < c; ++g) bridge += WriteCell(through, after.At(row, g));
        if (bridge < jump) {
          at = through;
          cost += bridge;
          // A negative jump marks the gap as already crossed, so no move is added.
          jump = -1;
        }
      }
      if (jump >= 0) cost += MoveTo(at, row, c);
      placed = true;
    }
    cost += WriteCell(at, after.At(row, c));
  }
  if (firstTailChange == 0) return cost;
  // The changed cells in the closing run of blanks: written, or erased in
  // one go from the first of them.
  Cursor written = at;
  int writeCost = 0;
  for (int c = firstTailChange; c <= kTermColumns; ++c) {
    if (SameLook(before.At(row, c), after.At(row, c))) continue;
    if (written.row != row || written.column != c) writeCost += MoveTo(written, row, c);
    writeCost += WriteCell(written, after.At(row, c));
  }
  Cursor erased = at;
  int eraseCost =
      MoveTo(erased, row, firstTailChange) + EraseTail(erased, after.At(row, kTermColumns));
  if (writeCost <= eraseCost) {
    at = written;
    return cost + writeCost;
  }
  at = erased;
  return cost + eraseCost;
}

}  // namespace

// A blank never matches a visible glyph, even one with the same pen.
bool SameLook(const TermCell& a, const TermCell& b) {
  const bool blankA = IsBlank(a), blankB = IsBlank(b);
  if (blankA != blankB) return false;
  if (blankA) return a.pen.background == b.pen.background && a.pen.reverse == b.pen.reverse;
  return a.glyph == b.glyph && a.pen == b.pen;
}

int ConsoleColourOfIndex(int index) {
  // Swaps bits 0 and 2 and keeps bits 1 and 8's place: 3 becomes 6, 12 becomes 9. Applying it
  // twice gives the index back.
  return (index & 8) | ((index & 1) << 2) | (index & 2) | ((index & 4) >> 2);
}

int ConsoleRgb(int consoleColour) {
  static constexpr int kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                       0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                       0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  return kPalette[consoleColour & 15];
}

// Builds both parameter lists side by side as lengths, not text. Switching an attribute on takes
// one digit and off two, so going from bold red to the default pen costs 8 bytes by changes and 3
// by a reset; the smaller is returned.
int SgrCost(const Pen& from, const Pen& to, bool blank, ColourModel model) {
  std::vector<int> changed;
  std::vector<int> fromReset;
  if (!blank) {
    if (from.foreground != to.foreground) changed.push_back(ForegroundParam(to.foreground, model));
    if (to.foreground != kDefaultColor) fromReset.push_back(ForegroundParam(to.foreground, model));
    if (from.bold != to.bold) changed.push_back(to.bold ? 1 : 2);
    if (to.bold) fromReset.push_back(1);
    if (from.blink != to.blink) changed.push_back(to.blink ? 1 : 2);
    if (to.blink) fromReset.push_back(1);
  }
  if (from.background != to.background) changed.push_back(BackgroundParam(to.background, model));
  if (to.background != kDefaultColor) fromReset.push_back(BackgroundParam(to.background, model));
  if (from.reverse != to.reverse) changed.push_back(to.reverse ? 1 : 2);
  if (to.reverse) fromReset.push_back(1);
  if (changed.empty()) return 0;
  // A reset is an empty first parameter: "ESC [ ; 44 m", or "ESC [ m".
  fromReset.insert(fromReset.begin(), 0);
  return std::min(SgrLength(changed), SgrLength(fromReset));
}

int CursorMoveCost(int fromRow, int fromColumn, int toRow, int toColumn) {
  auto horizontal = [&](int from, int to) {
    if (from == to) return 0;
    if (to == 1) return 1;  // CR
    const int n = to > from ? to - from : from - to;
    // A single step leaves out its count: one column right is 3 bytes, two are 4.
    int relative = 3 + (n == 1 ? 0 : Digits(n));      // CUF / CUB
    if (to < from) relative = std::min(relative, n);  // backspaces
    return std::min(relative, 3 + Digits(to));        // CHA
  };
  auto vertical = [&](int from, int to) {
    if (from == to) return 0;
    const int n = to > from ? to - from : from - to;
    int relative = 3 + (n == 1 ? 0 : Digits(n));      // CUD / CUU
    if (to > from) relative = std::min(relative, n);  // line feeds
    return std::min(relative, 3 + Digits(to));        // VPA
  };
  // Absolute positioning competes with the sum of the two separate moves. From row 5, column 10 to
  // row 6, column 1, a line feed and CR cost 2 bytes against 4.
  const int cup = (toRow == 1 && toColumn == 1) ? 3
                  : toColumn == 1               ? 3 + Digits(toRow)
                                                : 4 + Digits(toRow) + Digits(toColumn);
  return std::min(cup, vertical(fromRow, toRow) + horizontal(fromColumn, toColumn));
}

// Rows 2 to 24 cost 4 + 1 + 2 for the region and 3 for the scroll, 10 in all.
int ScrollRegionUpCost(int top, int bottom) { return 4 + Digits(top) + Digits(bottom) + 3; }

TermScreen ScrolledUp(const TermScreen& before, int top, int bottom) {
  TermScreen after = before;
  // Row numbers are 1-based and the array 0-based, so cells[row] is the row below. Rows outside
  // top..bottom keep their copied contents.
  for (int row = top; row < bottom; ++row) after.cells[row - 1] = before.cells[row];
  TermCell blank;
  blank.pen.background = before.pen.background;
  blank.pen.reverse = before.pen.reverse;
  after.cells[bottom - 1].fill(blank);
  after.cursorRow = 1;  // setting the region homes the cursor
  after.cursorColumn = 1;
  return after;
}

int RewriteRowsCost(const TermScreen& before, const TermScreen& after, const std::vector<int>& rows,
                    ColourModel model) {
  // One Cursor serves all rows, so their order affects the total. Moving to after's cursor
  // position at the end is not counted.
  Cursor at{before.cursorRow, before.cursorColumn, before.pen, model};
  int cost = 0;
  for (int row : rows) cost += RewriteRow(at, before, after, row);
  return cost;
}

int ChangedCellsCost(const TermScreen& before, const TermScreen& after, ColourModel model) {
  Cursor at{before.cursorRow, before.cursorColumn, before.pen, model};
  int cost = 0;
  for (int row = 1; row <= kTermRows; ++row) cost += ChangedRow(at, before, after, row);
  return cost;
}

std::vector<int> ChangedRows(const TermScreen& before, const TermScreen& after) {
  std::vector<int> rows;
  for (int row = 1; row <= kTermRows; ++row) {
    for (int c = 1; c <= kTermColumns; ++c) {
      if (!SameLook(before.At(row, c), after.At(row, c))) {
        rows.push_back(row);
        // One difference is enough; going on would list the row again.
        break;
      }
    }
  }
  return rows;
}

}  // namespace nimbrel::bench
