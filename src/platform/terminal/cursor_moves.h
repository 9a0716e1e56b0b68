// The cursor: where the writer last left it on the terminal, and the
// shortest bytes that move it from there. Rows and columns are 0-based.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/terminal/cap_table.h"
#include "platform/terminal/terminal_caps.h"

namespace nimbrel {

struct SentCursor {
  bool known = false;
  int row = 0, column = 0;
  friend bool operator==(const SentCursor&, const SentCursor&) = default;
};

// The scroll region's first and last rows; -1: unknown.
struct Region {
  int top = -1, bottom = -1;
};

class CursorMoves {
 public:
  // caps' size is read at each move: a resize changes it in place.
  CursorMoves(const TerminalCaps& caps, const CapTable& table);

  // Appends the shortest move to (row, column) from where the cursor is:
  // the address, or along the row and up or down it. A step down from the
  // scroll region's last row would scroll, and one up from its first row
  // goes nowhere: the steps are not taken where the region is unknown.
  // Mostly the cursor is there already, right behind the last cell.
  void MoveTo(SentCursor& cursor, int row, int column, Region region, std::string& out) const {
    if (cursor.known && cursor.row == row && cursor.column == column) return;
    Move(cursor, row, column, region, out);
  }
  // The length of the move MoveTo would append, from the tables alone
  // wherever they hold it: the frame writer weighs many more moves than
  // it makes.
  std::size_t MoveLength(const SentCursor& cursor, int row, int column, Region region) const {
    if (ToNextLine(cursor, row, column, region)) return nextLineLength_;
    if (cursor.known && cursor.row == row) {
      const int right = column - cursor.column;
      if (right == 0) return 0;
      // A few cells right: the most weighed move of all.
      if (right > 0 && right <= kNearRight && row < kScreenRows && column < kScreenColumns) {
        const std::size_t cup = cupLength_[static_cast<std::size_t>(row * kScreenColumns + column)];
        const std::size_t across =
            nearRightLength_[static_cast<std::size_t>((right - 1) * kScreenColumns + column)];
        if (cup < kLongest && across < kLongest) return across != 0 && across < cup ? across : cup;
      }
      // Back to the row's start, weighed wherever cells before the cursor
      // might be written again: from beyond a few steps back, the same
      // length from every column.
      if (column == 0 && cursor.column > kBackSteps && row >= 0 && row < kScreenRows) {
        const std::size_t back = rowStartLength_[static_cast<std::size_t>(row)];
        if (back < kLongest) return back;
      }
    }
    return FarLength(cursor, row, column, region);
  }

 private:
  // A length as the tables keep it; a longer one is looked up each time.
  static constexpr std::size_t kLongest = 255;
  static std::uint8_t Kept(std::size_t length) {
    return static_cast<std::uint8_t>(length < kLongest ? length : kLongest);
  }

  void Move(SentCursor& cursor, int row, int column, Region region, std::string& out) const;
  // From further on than kBackSteps on the row above to the start of this
  // one, where the shortest move is a return and a step down (most rows
  // of a page are reached so): no route need be worked out.
  bool ToNextLine(const SentCursor& cursor, int row, int column, Region region) const {
    return column == 0 && cursor.known && row == cursor.row + 1 && cursor.column > kBackSteps &&
           row < kScreenRows && nextLineByStep_[static_cast<std::size_t>(row)] &&
           region.bottom >= 0 && cursor.row != region.bottom && cursor.row < caps_.termRows - 1;
  }
  // MoveLength of any other move.
  std::size_t FarLength(const SentCursor& cursor, int row, int column, Region region) const;
  // A capability expanded for a and b, or a fixed string; length 0: none.
  struct Piece {
    int which = -1;  // an Expansion, or -1 for text
    int a = 0, b = 0;
    const std::string* text = nullptr;
    std::size_t length = 0;  // of all the text's repeats
    int repeat = 1;
  };
  // One or two pieces, then as many steps down (cud1) or up (cuu1).
  struct Route {
    Piece first, second;
    int stepsDown = 0, stepsUp = 0;
  };
  Piece Expand(Expansion which, int a, int b = 0) const;
  static Piece Text(const std::string& text) { return Piece{-1, 0, 0, &text, text.size()}; }
  Piece Back(int steps) const {
    const std::size_t length = caps_.cursorLeft1.size() * static_cast<std::size_t>(steps);
    return Piece{-1, 0, 0, &caps_.cursorLeft1, length, steps};
  }
  std::size_t Length(const Route& route) const;
  // The shortest way from the cursor to (row, column).
  Route Choose(const SentCursor& cursor, int row, int column, Region region) const;
  // Along the row only: back to its start, to the column, a step right or
  // a few back. Column termColumns is a cursor past the last column, still
  // on its row: only a return or an address leaves it.
  Piece Across(int from, int to) const;
  // Choose and Across by the tables; false where they hold no length that
  // long, or the place is off the console's part.
  bool TableRoute(const SentCursor& cursor, int row, int column, Region region, Route& route) const;
  bool TableAcross(int from, int to, Piece& piece) const;
  // What Length(Choose(...)) gives, by the tables; kLongest where they
  // hold no length that long, or the place is off the console's part.
  std::size_t TableLength(const SentCursor& cursor, int row, int column, Region region) const {
    if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return kLongest;
    std::size_t best = cupLength_[static_cast<std::size_t>(row * kScreenColumns + column)];
    if (!cursor.known || best == kLongest) return best;
    if (cursor.column < 0) return kLongest;
    const std::size_t across = AcrossLength(cursor.column, column);
    if (across == kLongest) return kLongest;
    if (row == cursor.row) return across != 0 && across < best ? across : best;
    // Without a row address only cup (or steps down) changes the row.
    if (column != cursor.column && across == 0) return best;
    const std::size_t down = vpaLength_[static_cast<std::size_t>(row)];
    if (down == kLongest) return kLongest;
    if (down != 0 && across + down < best) best = across + down;
    const int steps = StepsDown(cursor.row, row, region);
    const std::size_t stepped = across + static_cast<std::size_t>(steps) * caps_.cursorDown1.size();
    if (steps != 0 && stepped < best) best = stepped;
    const int up = StepsUp(cursor.row, row, region);
    const std::size_t upped = across + static_cast<std::size_t>(up) * caps_.cursorUp1.size();
    if (up != 0 && upped < best) best = upped;
    return best;
  }
  // Across(from, to).length by the tables, for 0 <= from and 0 <= to < 80;
  // kLongest where a table holds no length that long.
  std::size_t AcrossLength(int from, int to) const {
    if (to == from) return 0;
    std::size_t best = 0;
    auto shorter = [&best](std::size_t length) {
      if (length != 0 && (best == 0 || length < best)) best = length;
    };
    if (to == 0) shorter(Kept(caps_.carriageReturn.size()));
    shorter(hpaLength_[static_cast<std::size_t>(to)]);
    if (to == from + 1) shorter(Kept(caps_.cursorRight1.size()));
    if (to > from) shorter(cufLength_[static_cast<std::size_t>(to - from)]);
    if (to < from && from - to <= kBackSteps && from < caps_.termColumns) {
      shorter(Kept(caps_.cursorLeft1.size() * static_cast<std::size_t>(from - to)));
    }
    return best;
  }
  // At most this many steps left (cub1) make a move.
  static constexpr int kBackSteps = 3;
  // Down from row to row by steps, where none is on a margin that would
  // scroll: the number of steps, or 0.
  int StepsDown(int from, int to, Region region) const;
  // Up from row to row by steps, where none is on the region's first row.
  int StepsUp(int from, int to, Region region) const;
  void Put(const Piece& piece, std::string& out) const;
  void Put(const Route& route, std::string& out) const;

  const TerminalCaps& caps_;
  const CapTable& table_;
  // The moves' lengths on the console's part of the screen, worked out
  // once: a frame weighs thousands of moves. Index 0 of each is 0.
  std::array<std::uint8_t, kScreenRows * kScreenColumns> cupLength_{};
  std::array<std::uint8_t, kScreenColumns> hpaLength_{}, cufLength_{};
  std::array<std::uint8_t, kScreenRows> vpaLength_{};
  // Across(column - right, column).length for right = 1..kNearRight.
  static constexpr int kNearRight = 8;
  std::array<std::uint8_t, kNearRight * kScreenColumns> nearRightLength_{};
  // The move along each row to its start from more than kBackSteps
  // columns on; kLongest where the tables hold none.
  std::array<std::uint8_t, kScreenRows> rowStartLength_{};
  // For ToNextLine: the rows where the return and the step are shortest
  // (for row 0, none), and their length.
  std::array<bool, kScreenRows> nextLineByStep_{};
  std::size_t nextLineLength_ = 0;
};

}  // namespace nimbrel
