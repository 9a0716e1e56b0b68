#include "platform/terminal/cursor_moves.h"

namespace nimbrel {

CursorMoves::Piece CursorMoves::Expand(Expansion which, int a, int b) const {
  return Piece{which, a, b, nullptr, table_.Length(which, a, b)};
}

std::size_t CursorMoves::Length(const Route& route) const {
  return route.first.length + route.second.length +
         static_cast<std::size_t>(route.stepsDown) * caps_.cursorDown1.size();
}

CursorMoves::Piece CursorMoves::Across(int from, int to) const {
  Piece best;
  auto shorter = [&best](const Piece& candidate) {
    if (candidate.length != 0 && (best.length == 0 || candidate.length < best.length)) {
      best = candidate;
    }
  };
  if (to == from) return best;
  if (to == 0) shorter(Text(caps_.carriageReturn));
  shorter(Expand(kHpa, to));
  if (to == from + 1) shorter(Text(caps_.cursorRight1));
  if (to > from) shorter(Expand(kCuf, to - from));
  return best;
}

int CursorMoves::StepsDown(int from, int to, int regionBottom) const {
  const int steps = to - from;
  if (steps < 1 || steps > 2 || caps_.cursorDown1.empty() || regionBottom < 0) return 0;
  for (int r = from; r < to; ++r) {
    if (r == regionBottom || r >= caps_.termRows - 1) return 0;
  }
  return steps;
}

void CursorMoves::MoveTo(SentCursor& cursor, int row, int column, int regionBottom,
                         std::string& out) const {
  if (cursor.known && cursor.row == row && cursor.column == column) return;
  // The candidates' lengths are weighed; the winner alone is expanded.
  Route best{Expand(kCup, row, column), {}, 0};
  auto consider = [&](const Route& candidate) {
    if (Length(candidate) < Length(best)) best = candidate;
  };
  if (cursor.known) {
    const Piece across = Across(cursor.column, column);
    if (row == cursor.row) {
      if (across.length != 0) consider(Route{across, {}, 0});
    } else if (column == cursor.column || across.length != 0) {
      // Without a row address only cup (or steps down) changes the row.
      const Piece down = Expand(kVpa, row);
      if (down.length != 0) consider(Route{across, down, 0});
      const int steps = StepsDown(cursor.row, row, regionBottom);
      if (steps != 0) consider(Route{across, {}, steps});
    }
  }
  Put(best, out);
  cursor = SentCursor{true, row, column};
}

void CursorMoves::Put(const Piece& piece, std::string& out) const {
  if (piece.length == 0) return;
  if (piece.which >= 0) {
    table_.Append(static_cast<Expansion>(piece.which), piece.a, piece.b, out);
  } else {
    out += *piece.text;
  }
}

void CursorMoves::Put(const Route& route, std::string& out) const {
  Put(route.first, out);
  Put(route.second, out);
  for (int i = 0; i < route.stepsDown; ++i) out += caps_.cursorDown1;
}

}  // namespace nimbrel
