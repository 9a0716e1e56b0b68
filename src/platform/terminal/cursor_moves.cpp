/*
 * Finds the shortest bytes that take the terminal's cursor to a cell, and appends them to the
 * output. The constructor measures the sequences once for the console's part of the screen, so
 * that weighing a move mostly just reads lengths. Move tries a return and a step down first, then
 * TableRoute, then Choose where the tables hold no length, and Put writes the winner. TableRoute
 * and Choose must weigh the same candidates in the same order, or the bytes sent would depend on
 * which of them ran.
 */
#include "platform/terminal/cursor_moves.h"

namespace nimbrel {

// Both arguments are kept by reference and must outlive this object. The lengths are measured here
// only, so a later change to the capability strings would leave them stale.
CursorMoves::CursorMoves(const TerminalCaps& caps, const CapTable& table)
    : caps_(caps), table_(table) {
  for (int row = 0; row < kScreenRows; ++row) {
    vpaLength_[static_cast<std::size_t>(row)] = Kept(table_.Length(kVpa, row));
    table_.CupLengths(row, kScreenColumns, kLongest,
                      &cupLength_[static_cast<std::size_t>(row * kScreenColumns)]);
  }
  for (int column = 0; column < kScreenColumns; ++column) {
    hpaLength_[static_cast<std::size_t>(column)] = Kept(table_.Length(kHpa, column));
    cufLength_[static_cast<std::size_t>(column)] = Kept(table_.Length(kCuf, column));
  }
  // Needs hpaLength_ filled. One column beyond kBackSteps rules out steps left, so only the return
  // or a column address counts, and the result holds for every column further on.
  const std::size_t toStart = AcrossLength(kBackSteps + 1, 0);
  for (int row = 0; row < kScreenRows; ++row) {
    const std::size_t cup = cupLength_[static_cast<std::size_t>(row * kScreenColumns)];
    // 0 in toStart means no way along the row, so the full address stands. With a one-byte return
    // and a six-byte address the row keeps 1.
    rowStartLength_[static_cast<std::size_t>(row)] =
        cup == kLongest || toStart >= kLongest
            ? Kept(kLongest)
            : static_cast<std::uint8_t>(toStart != 0 && toStart < cup ? toStart : cup);
  }
  // The return is the move along the row (no column address is shorter),
  // then the step down beats the address and the row address.
  const std::size_t cr = caps_.carriageReturn.size(), down = caps_.cursorDown1.size();
  const std::size_t hpa = hpaLength_[0];
  nextLineLength_ = cr + down;
  // A column address shorter than the return would win in Across, so the shortcut is then left off
  // for every row.
  if (cr != 0 && down != 0 && hpa != kLongest && !(hpa != 0 && hpa < cr) &&
      nextLineLength_ < kLongest) {
    for (int row = 1; row < kScreenRows; ++row) {
      const std::size_t cup = cupLength_[static_cast<std::size_t>(row * kScreenColumns)];
      const std::size_t vpa = vpaLength_[static_cast<std::size_t>(row)];
      // Strictly shorter, because Choose weighs the row address before the steps and keeps it on a
      // tie. A 1-byte return and a 3-byte step make 4, which beats a 6-byte cup, and 3 beats a
      // 4-byte vpa.
      nextLineByStep_[static_cast<std::size_t>(row)] =
          cup != kLongest && vpa != kLongest && nextLineLength_ < cup && (vpa == 0 || down < vpa);
    }
  }
  for (int right = 1; right <= kNearRight; ++right) {
    for (int column = right; column < kScreenColumns; ++column) {
      nearRightLength_[static_cast<std::size_t>((right - 1) * kScreenColumns + column)] =
          static_cast<std::uint8_t>(AcrossLength(column - right, column));
    }
  }
}

// Gives the piece with its length but no bytes; Put expands it later from the same parameters.
CursorMoves::Piece CursorMoves::Expand(Expansion which, int a, int b) const {
  std::size_t length = kLongest;
  const bool inRow = a >= 0 && a < kScreenRows, inColumn = a >= 0 && a < kScreenColumns;
  if (which == kCup && inRow && b >= 0 && b < kScreenColumns) {
    length = cupLength_[static_cast<std::size_t>(a * kScreenColumns + b)];
  } else if (which == kHpa && inColumn) {
    length = hpaLength_[static_cast<std::size_t>(a)];
  } else if (which == kCuf && inColumn) {
    length = cufLength_[static_cast<std::size_t>(a)];
  } else if (which == kVpa && inRow) {
    length = vpaLength_[static_cast<std::size_t>(a)];
  }
  // Still kLongest if the place is outside the tables or its length is 255 or more: the exact one
  // is then asked for.
  if (length == kLongest) length = table_.Length(which, a, b);
  return Piece{which, a, b, nullptr, length};
}

std::size_t CursorMoves::Length(const Route& route) const {
  return route.first.length + route.second.length +
         static_cast<std::size_t>(route.stepsDown) * caps_.cursorDown1.size() +
         static_cast<std::size_t>(route.stepsUp) * caps_.cursorUp1.size();
}

CursorMoves::Piece CursorMoves::Across(int from, int to) const {
  Piece best;
  auto shorter = [&best](const Piece& candidate) {
    // Length 0 stands for a capability the terminal lacks, so it must not win as the shortest. On
    // a tie the earlier candidate stays.
    if (candidate.length != 0 && (best.length == 0 || candidate.length < best.length)) {
      best = candidate;
    }
  };
  // The empty piece also means that there is no way, so callers compare the columns to tell the
  // two apart.
  if (to == from) return best;
  if (to == 0) shorter(Text(caps_.carriageReturn));
  shorter(Expand(kHpa, to));
  if (to == from + 1) shorter(Text(caps_.cursorRight1));
  if (to > from) shorter(Expand(kCuf, to - from));
  if (to < from && from - to <= kBackSteps && from < caps_.termColumns &&
      !caps_.cursorLeft1.empty()) {
    shorter(Back(from - to));
  }
  return best;
}

int CursorMoves::StepsDown(int from, int to, Region region) const {
  const int steps = to - from;
  if (steps < 1 || steps > 2 || caps_.cursorDown1.empty() || region.bottom < 0) return 0;
  // Each row stepped from is checked, not just the first: from 22 to 24 with the region's bottom
  // at 23, the second step would start on the margin, so the answer is 0.
  for (int r = from; r < to; ++r) {
    if (r == region.bottom || r >= caps_.termRows - 1) return 0;
  }
  return steps;
}

int CursorMoves::StepsUp(int from, int to, Region region) const {
  const int steps = from - to;
  if (steps < 1 || steps > 2 || caps_.cursorUp1.empty() || region.top < 0) return 0;
  // Likewise from 2 to 0 with the region's top at 1: the second step would start on the top row,
  // so none is taken.
  for (int r = from; r > to; --r) {
    if (r == region.top || r <= 0) return 0;
  }
  return steps;
}

CursorMoves::Route CursorMoves::Choose(const SentCursor& cursor, int row, int column,
                                       Region region) const {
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
      // One row down in the same column, across is empty: a 7-byte cup loses to a 4-byte vpa, and
      // that to a 3-byte step.
      if (down.length != 0) consider(Route{across, down, 0});
      const int steps = StepsDown(cursor.row, row, region);
      if (steps != 0) consider(Route{across, {}, steps});
      const int up = StepsUp(cursor.row, row, region);
      if (up != 0) consider(Route{across, {}, 0, up});
    }
  }
  return best;
}

std::size_t CursorMoves::FarLength(const SentCursor& cursor, int row, int column,
                                   Region region) const {
  // kLongest here means the tables can't tell, not a length of 255.
  const std::size_t length = TableLength(cursor, row, column, region);
  return length < kLongest ? length : Length(Choose(cursor, row, column, region));
}

// True with an empty piece is an answer: same column, or no way along the row. False sends the
// caller to Choose.
bool CursorMoves::TableAcross(int from, int to, Piece& piece) const {
  piece = Piece{};
  if (to == from) return true;
  auto shorter = [&piece](const Piece& candidate) {
    if (candidate.length != 0 && (piece.length == 0 || candidate.length < piece.length)) {
      piece = candidate;
    }
  };
  const std::size_t hpa = hpaLength_[static_cast<std::size_t>(to)];
  // Within the table, as TableRoute has turned away negative cursor columns and targets outside
  // the screen.
  const std::size_t cuf = to > from ? cufLength_[static_cast<std::size_t>(to - from)] : 0;
  if (hpa == kLongest || cuf == kLongest) return false;
  if (to == 0) shorter(Text(caps_.carriageReturn));
  shorter(Piece{kHpa, to, 0, nullptr, hpa});
  if (to == from + 1) shorter(Text(caps_.cursorRight1));
  if (to > from) shorter(Piece{kCuf, to - from, 0, nullptr, cuf});
  if (to < from && from - to <= kBackSteps && from < caps_.termColumns &&
      !caps_.cursorLeft1.empty()) {
    shorter(Back(from - to));
  }
  return true;
}

bool CursorMoves::TableRoute(const SentCursor& cursor, int row, int column, Region region,
                             Route& route) const {
  if (row < 0 || row >= kScreenRows || column < 0 || column >= kScreenColumns) return false;
  const std::size_t cup = cupLength_[static_cast<std::size_t>(row * kScreenColumns + column)];
  if (cup == kLongest) return false;
  route = Route{Piece{kCup, row, column, nullptr, cup}, {}, 0};
  if (!cursor.known) return true;
  Piece across;
  if (cursor.column < 0 || !TableAcross(cursor.column, column, across)) return false;
  auto consider = [&](const Route& candidate) {
    if (Length(candidate) < Length(route)) route = candidate;
  };
  if (row == cursor.row) {
    if (across.length != 0) consider(Route{across, {}, 0});
    return true;
  }
  // Without a way to the column, changing the row can't help, and the address already in route
  // stands.
  if (column != cursor.column && across.length == 0) return true;
  const std::size_t down = vpaLength_[static_cast<std::size_t>(row)];
  if (down == kLongest) return false;
  if (down != 0) consider(Route{across, Piece{kVpa, row, 0, nullptr, down}, 0});
  const int steps = StepsDown(cursor.row, row, region);
  if (steps != 0) consider(Route{across, {}, steps});
  const int up = StepsUp(cursor.row, row, region);
  if (up != 0) consider(Route{across, {}, 0, up});
  return true;
}

void CursorMoves::Move(SentCursor& cursor, int row, int column, Region region,
                       std::string& out) const {
  if (ToNextLine(cursor, row, column, region)) {
    out += caps_.carriageReturn;
    out += caps_.cursorDown1;
    cursor = SentCursor{true, row, column};
    return;
  }
  Route route;
  if (!TableRoute(cursor, row, column, region, route)) {
    route = Choose(cursor, row, column, region);
  }
  Put(route, out);
  // The next move is weighed from here, so the record must match the bytes just appended; after an
  // address the position is known even if it was not before.
  cursor = SentCursor{true, row, column};
}

void CursorMoves::Put(const Piece& piece, std::string& out) const {
  if (piece.length == 0) return;
  if (piece.which >= 0) {
    table_.Append(static_cast<Expansion>(piece.which), piece.a, piece.b, out);
  } else {
    // Only steps left repeat; piece.length already counts all the repeats.
    for (int i = 0; i < piece.repeat; ++i) out += *piece.text;
  }
}

void CursorMoves::Put(const Route& route, std::string& out) const {
  Put(route.first, out);
  Put(route.second, out);
  for (int i = 0; i < route.stepsDown; ++i) out += caps_.cursorDown1;
  for (int i = 0; i < route.stepsUp; ++i) out += caps_.cursorUp1;
}

}  // namespace nimbrel
