// The cursor: where the writer last left it on the terminal, and the
// shortest bytes that move it from there. Rows and columns are 0-based.
#pragma once

#include <cstddef>
#include <string>

#include "platform/terminal/cap_table.h"
#include "platform/terminal/terminal_caps.h"

namespace nimbrel {

struct SentCursor {
  bool known = false;
  int row = 0, column = 0;
};

class CursorMoves {
 public:
  // caps' size is read at each move: a resize changes it in place.
  CursorMoves(const TerminalCaps& caps, const CapTable& table) : caps_(caps), table_(table) {}

  // Appends the shortest move to (row, column) from where the cursor is:
  // the address, or along the row and down it. regionBottom is the scroll
  // region's last row (-1: unknown), where a step down would scroll.
  void MoveTo(SentCursor& cursor, int row, int column, int regionBottom, std::string& out) const;

 private:
  // A capability expanded for a and b, or a fixed string; length 0: none.
  struct Piece {
    int which = -1;  // an Expansion, or -1 for text
    int a = 0, b = 0;
    const std::string* text = nullptr;
    std::size_t length = 0;
  };
  // One or two pieces, then as many steps down (cud1).
  struct Route {
    Piece first, second;
    int stepsDown = 0;
  };
  Piece Expand(Expansion which, int a, int b = 0) const;
  static Piece Text(const std::string& text) { return Piece{-1, 0, 0, &text, text.size()}; }
  std::size_t Length(const Route& route) const;
  // Along the row only: back to its start, to the column, or a step right.
  Piece Across(int from, int to) const;
  // Down from row to row by steps, where none is on a margin that would
  // scroll: the number of steps, or 0.
  int StepsDown(int from, int to, int regionBottom) const;
  void Put(const Piece& piece, std::string& out) const;
  void Put(const Route& route, std::string& out) const;

  const TerminalCaps& caps_;
  const CapTable& table_;
};

}  // namespace nimbrel
