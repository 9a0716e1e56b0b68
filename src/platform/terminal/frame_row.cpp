// The frame writer's rows: which cells of a row differ from what the
// terminal shows, and the fewest bytes that send them. The ways of
// writing a row are counted (ByteCount) and only the one taken is
// written; most are weighed without counting where they can only differ
// in their moves and glyphs.
#include "platform/terminal/frame_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "platform/terminal/cell_words.h"

namespace nimbrel {
namespace {

// A way of writing that is not weighed against another runs to its end.
constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

}  // namespace

// The run of alike blanks the row ends with starts here (80: none).
int FrameWriter::TailStart(const Cell* want) const {
  const Cell& end = want[kScreenColumns - 1];
  if (!Blank(end)) return kScreenColumns;
  int tail = kScreenColumns - 1;
  // Runs of the very same blank a few cells at a time, then cell by cell.
  const std::uint64_t same = CellWord(end);
  while (tail >= 4 && CellWord(want + tail - 4) == same) {
    tail -= 4;
  }
  while (tail > 0 && Blank(want[tail - 1]) && LooksSame(want[tail - 1], end)) --tail;
  return tail;
}

// Whether the row has cells to write, and which; notes each cell that
// differs from what the terminal shows in changed_.
bool FrameWriter::FindChange(int row, const Cell* want, RowChange& change) {
  const bool known = rowKnown_[static_cast<std::size_t>(row)];
  const Cell* shown = ShownRow(row);
  if (known && std::memcmp(shown, want, sizeof(Cell) * kScreenColumns) == 0) return false;
  // A terminal that wraps at once, and scrolls, on its bottom-right cell:
  // that cell is painted another way, where the terminal has one.
  const bool corner = IsCorner(row);
  change.last = corner ? kScreenColumns - 2 : kScreenColumns - 1;
  change.corner = corner && paintsCorner_ &&
                  (!known || !LooksSame(shown[kScreenColumns - 1], want[kScreenColumns - 1]));
  change.tail = TailStart(want);
  ColumnSet changed;
  if (!known) {
    changed.AddAll();
  } else {
    // Built in a register, a word of the set at a time.
    for (int word = 0, at = 0; word < 2; ++word) {
      std::uint64_t bits = 0;
      for (int shift = 0; shift < 64 && at < kScreenColumns;
           shift += kCellsCompared, at += kCellsCompared) {
        bits |= std::uint64_t{LookDifferent(shown + at, want + at)} << shift;
      }
      changed.words[word] = bits;
    }
  }
  changed.KeepBelow(change.last + 1);
  changed_ = changed;
  change.first = std::min(changed.Next(0, true), change.last + 1);
  change.firstInTail = std::min(changed.Next(change.tail, true), change.last + 1);
  return change.first <= change.last || change.corner;
}

template <class Out>
void FrameWriter::DrawRow(const Cell* want, int row, Out& out) {
  RowChange change;
  if (!FindChange(row, want, change)) {
    rowKnown_[static_cast<std::size_t>(row)] = true;
    return;
  }
  if (change.first > change.last) {
    PaintCorner(want, row, out);
    Record(row, want, change);
    return;
  }
  const std::size_t start = out.size();
  Sent after = sent_;
  WriteChanges(after, row, want, change, out);
  // Where text changes before a tail that must be erased, the erase may
  // also go first, with the text written over it: the pen then need not
  // come back to the blanks' colour at the end. Each such way is counted,
  // and written in place of the first only where shorter.
  const Cell blank = want[kScreenColumns - 1];
  if (change.first < change.tail && change.firstInTail <= change.last && CanErase(blank.attr)) {
    // The cells the erase leaves to be written: those not like its blank.
    ColumnSet solid;
    Cell blanks[kCellsCompared];
    std::fill_n(blanks, kCellsCompared, blank);
    for (int at = 0; at < change.tail; at += kCellsCompared) {
      solid.AddEight(at, LookDifferent(want + at, blanks));
    }
    solid.KeepBelow(change.tail);
    const int from = EraseFirstFrom(row, want, change, solid, out.size() - start);
    if (from >= 0) {
      out.resize(start);
      after = sent_;
      EraseFirst(after, row, want, change, from, solid, kUnbounded, out);
    }
  }
  sent_ = after;
  if (change.corner) PaintCorner(want, row, out);
  Record(row, want, change);
}

// The bottom-right cell of a terminal that would wrap, and scroll the
// screen, once it is written: with auto margins off for it; or written a
// column early and the cell before it put in front, the terminal shifting
// it into the corner (an inserted character, or the next written in insert
// mode). The shortest the terminal has is taken. Cells 0..78 are already
// as want has them; 78 is written again.
template <class Out>
void FrameWriter::PaintCorner(const Cell* want, int row, Out& out) {
  const int corner = kScreenColumns - 1, before = corner - 1;
  const Cell last = want[corner], next = want[before];
  auto put = [&](Sent& s, const Cell& cell, std::string& to) {
    SetPen(s, cell.attr, Blank(cell), to);
    const Glyph& glyph = glyphs_[cell.ch];
    to.append(glyph.bytes, glyph.length);
  };
  std::string best;
  Sent bestSent;
  bool found = false;
  auto weigh = [&](const std::string& bytes, const Sent& s) {
    if (!found || bytes.size() < best.size()) {
      best = bytes;
      bestSent = s;
      found = true;
    }
  };
  if (!caps_.autoMarginsOff.empty() && !caps_.autoMarginsOn.empty()) {
    Sent s = sent_;
    std::string bytes;
    MoveTo(s, row, corner, bytes);
    bytes += caps_.autoMarginsOff;
    put(s, last, bytes);
    bytes += caps_.autoMarginsOn;
    s.cursor.known = false;
    weigh(bytes, s);
  }
  // The cell before, put in front of the corner's glyph written there.
  auto inFront = [&](const std::string& insert, const std::string& insertEnd) {
    Sent s = sent_;
    std::string bytes;
    MoveTo(s, row, before, bytes);
    put(s, last, bytes);
    s.cursor.column = corner;
    MoveTo(s, row, before, bytes);
    bytes += insert;
    put(s, next, bytes);
    bytes += insertEnd;
    s.cursor.column = corner;
    weigh(bytes, s);
  };
  if (!caps_.insertCharacter.empty()) inFront(caps_.insertCharacter, {});
  if (!insertOne_.empty()) inFront(insertOne_, {});
  if (!caps_.insertOn.empty() && !caps_.insertOff.empty()) inFront(caps_.insertOn, caps_.insertOff);
  out += best;
  sent_ = bestSent;
}

// Where the erase that goes first is shorter than best bytes: from the
// first changed cell, or from the row's start, writing the unchanged
// cells before it again (a move to the start is often the shorter, CR
// LF); -1: neither is.
int FrameWriter::EraseFirstFrom(int row, const Cell* want, const RowChange& change,
                                const ColumnSet& solid, std::size_t best) const {
  const int end = std::min(change.tail, change.last + 1);
  // Both write the same cells from the first changed one on, and after
  // the first text cell there (sync.column) their pens are alike: where
  // the rest is the same, the erase from the row's start is counted only
  // up to that cell.
  Pause sync;
  for (int c = solid.Next(change.first, true); c < end; c = solid.Next(c + 1, true)) {
    if (!Blank(want[c])) {
      sync.column = c;
      break;
    }
  }
  int from = -1;
  Sent s = sent_;
  ByteCount erased;
  sync.whole = EraseFirst(s, row, want, change, change.first, solid, best, erased, &sync);
  sync.total = erased.bytes;
  if (erased.bytes < best) {
    best = erased.bytes;
    from = change.first;
  }
  if (change.first == 0 || change.first > kLongestBridge) return from;
  if (EraseFromStart(row, want, change, solid, best, sync) < best) from = 0;
  return from;
}

// The bytes of the erase from the row's start, at least best where not
// shorter; sync is where the one from the first changed cell paused.
std::size_t FrameWriter::EraseFromStart(int row, const Cell* want, const RowChange& change,
                                        const ColumnSet& solid, std::size_t best,
                                        const Pause& sync) const {
  auto whole = [&] {
    Sent s = sent_;
    ByteCount erased;
    EraseFirst(s, row, want, change, 0, solid, best, erased);
    return erased.bytes;
  };
  if (sync.column < 0 || !sync.reached) return whole();
  Pause upTo;
  upTo.column = sync.column;
  upTo.stop = true;
  Sent s = sent_;
  ByteCount erased;
  EraseFirst(s, row, want, change, 0, solid, best, erased, &upTo);
  if (!upTo.reached) return erased.bytes;  // given up before it: not shorter
  if (!(upTo.sent == sync.sent)) return whole();
  // The same from there on: the rest is what it was for the other (at
  // least that, where the other was given up).
  const std::size_t bytes = upTo.bytes + (sync.total - sync.bytes);
  return sync.whole || bytes >= best ? bytes : whole();
}

// The changed cells, run by run, then the changed part of the tail.
template <class Out>
void FrameWriter::WriteChanges(Sent& s, int row, const Cell* want, const RowChange& change,
                               Out& out) const {
  const int end = std::min(change.tail, change.last + 1);
  for (int c = changed_.Next(change.first, true); c < end;) {
    const int to = RunEnd(c, std::min(changed_.Next(c, false), end) - 1);
    PutRunOfChanged(s, want, row, c, to, out);
    c = changed_.Next(to + 1, true);
  }
  if (change.firstInTail <= change.last) DrawTail(s, want, row, change, out);
}

// The row erased from "from" on, then the cells before the tail that are
// not that blank (solid) written over it; given up once it reaches bound
// bytes.
template <class Out>
bool FrameWriter::EraseFirst(Sent& s, int row, const Cell* want, const RowChange& change, int from,
                             const ColumnSet& solid, std::size_t bound, Out& out,
                             Pause* pause) const {
  const std::size_t start = out.size();
  const int end = std::min(change.tail, change.last + 1);
  MoveTo(s, row, from, out);
  SetPen(s, want[kScreenColumns - 1].attr, true, out);
  out += caps_.clearToEol;
  int c = solid.Next(from, true);
  for (; c < end && out.size() - start < bound; c = solid.Next(c, true)) {
    const int to = RunEnd(c, std::min(solid.Next(c, false), end) - 1);
    if (pause != nullptr && pause->column >= c && pause->column <= to) {
      PutRunOfChanged(s, want, row, c, pause->column, out);
      pause->reached = true;
      pause->bytes = out.size() - start;
      pause->sent = s;
      if (pause->stop) return false;
      if (pause->column < to) PutHere(s, want, pause->column + 1, to, out);
    } else {
      PutRunOfChanged(s, want, row, c, to, out);
    }
    c = to + 1;
  }
  return c >= end;
}

// The changed cells of a row's closing run of blanks: each written, or
// all erased in one go, whichever is shorter. The erase is counted first,
// so the cells need be counted only while they are not longer.
template <class Out>
void FrameWriter::DrawTail(Sent& s, const Cell* want, int row, const RowChange& change,
                           Out& out) const {
  const std::uint8_t attr = want[kScreenColumns - 1].attr;
  const bool canErase = CanErase(attr);
  ByteCount erased;
  if (canErase) {
    Sent byErase = s;
    EraseTail(byErase, row, change, attr, erased);
  }
  // Each cell written costs a byte at least: mostly there are more than
  // the erase's bytes, and the cells need not be counted.
  ColumnSet cells = changed_;
  cells.KeepFrom(change.firstInTail);
  ByteCount written;
  if (!canErase || cells.Count() <= erased.bytes) {
    Sent byCells = s;
    WriteTail(byCells, want, row, change, canErase ? erased.bytes : kUnbounded, written);
  } else {
    written.bytes = kUnbounded;
  }
  if (canErase && erased.bytes < written.bytes) {
    EraseTail(s, row, change, attr, out);
  } else {
    WriteTail(s, want, row, change, kUnbounded, out);
  }
}

// Every cell from the tail on ends up as the blank, so the erase may
// start anywhere from there to the first changed cell.
template <class Out>
void FrameWriter::EraseTail(Sent& s, int row, const RowChange& change, std::uint8_t attr,
                            Out& out) const {
  const bool onTail = s.cursor.known && s.cursor.row == row && s.cursor.column >= change.tail &&
                      s.cursor.column <= change.firstInTail;
  if (!onTail) MoveTo(s, row, change.firstInTail, out);
  SetPen(s, attr, true, out);
  out += caps_.clearToEol;
}

// The tail's changed cells, each moved to, given up once past bound bytes.
template <class Out>
void FrameWriter::WriteTail(Sent& s, const Cell* want, int row, const RowChange& change,
                            std::size_t bound, Out& out) const {
  const std::size_t start = out.size();
  for (int c = changed_.Next(change.firstInTail, true); c <= change.last;) {
    if (out.size() - start > bound) break;
    const int to = RunEnd(c, std::min(changed_.Next(c, false), change.last + 1) - 1);
    MoveTo(s, row, c, out);
    PutHere(s, want, c, to, out);
    c = changed_.Next(to + 1, true);
  }
}

// Puts cells c..to of a row (cells), reaching c the cheapest way: moving
// there, or writing again the unchanged cells before it from the cursor
// or from the row's start. Only the way taken is written (or counted).
// The way is weighed for c alone: the cells after it cost the same either
// way (to is at most RunEnd(c)).
template <class Out>
void FrameWriter::PutChanged(Sent& s, const Cell* cells, int row, int c, int to, Out& out) const {
  // Right behind the last cell written: nothing to weigh.
  if (At(s, row, c)) {
    PutHere(s, cells, c, to, out);
    return;
  }
  int start = -1;  // the move
  if (!StartByGlyphs(s, cells, row, c, start)) start = StartByCounting(s, cells, row, c);
  if (start < 0) {
    MoveTo(s, row, c, out);
    PutHere(s, cells, c, to, out);
  } else {
    PutRun(s, cells, row, start, to, kUnbounded, out);
  }
}

// Where to write cell c from (-1: move there), where the pen's part is
// plain for every way: the cells written again before c leave the pen
// drawing as it does and send nothing (Quiet), so c's pen change is the
// same as the move's; or they are text and blanks of c's attribute that
// begin with text, as c is, so their first change is c's. Then each way
// costs its move, those cells' glyphs and c's pen change and glyph. A way
// that costs at least the best in its move and a byte a cell is not
// looked at further. False where a way is like none of that.
bool FrameWriter::StartByGlyphs(const Sent& s, const Cell* cells, int row, int c,
                                int& start) const {
  const bool fromCursor = s.cursor.known && s.cursor.row == row && s.cursor.column < c &&
                          c - s.cursor.column <= kLongestBridge;
  const bool fromRowStart = c > 0 && c <= kLongestBridge;
  if (!fromCursor && !fromRowStart) return true;  // too far back: the move
  if (c >= caps_.termColumns) return false;
  const Cell last = cells[c];
  // c's pen change and glyph, the same for every way.
  const std::size_t own =
      (last.attr == s.askedText ? 0 : penSteps_.Length(s.pen, last.attr, Blank(last))) +
      glyphs_[last.ch].length;
  auto plainFrom = [&](int from, std::size_t& bytes) {
    std::uint32_t pen = s.pen;
    bool quiet = true, likeLast = !Blank(last) && !Blank(cells[from]);
    for (int g = from; g < c; ++g) {
      const Cell cell = cells[g];
      const bool blank = Blank(cell);
      quiet = quiet && (cell.attr == s.askedText || (cell.attr | (blank ? 0x100 : 0)) == s.asked ||
                        penSteps_.Quiet(pen, cell.attr, blank));
      likeLast = likeLast && cell.attr == last.attr;
      if (!quiet && !likeLast) return false;
      bytes += glyphs_[cell.ch].length;
    }
    return true;
  };
  std::size_t best = moves_.MoveLength(s.cursor, row, c, Region{regionTop_, regionBottom_}) + own;
  if (fromCursor) {
    std::size_t again = own;
    if (!plainFrom(s.cursor.column, again)) return false;
    if (again < best) {
      best = again;
      start = s.cursor.column;
    }
  }
  if (fromRowStart) {
    std::size_t again = moves_.MoveLength(s.cursor, row, 0, Region{regionTop_, regionBottom_});
    if (again + static_cast<std::size_t>(c) + glyphs_[last.ch].length >= best) return true;
    again += own;
    if (!plainFrom(0, again)) return false;
    if (again < best) start = 0;
  }
  return true;
}

// Writing cells 0..c-1 again from the row's start can't be shorter than
// reaching cell c from the cursor in reach bytes: at least its move and a
// byte a cell, and c's pen change and glyph as either way has them (as
// StartByGlyphs weighs it, where it would look no further).
bool FrameWriter::RowStartLoses(const Sent& s, const Cell* cells, int row, int c,
                                std::size_t reach) const {
  const Cell last = cells[c];
  const std::size_t glyph = glyphs_[last.ch].length;
  const std::size_t own =
      (last.attr == s.askedText ? 0 : penSteps_.Length(s.pen, last.attr, Blank(last))) + glyph;
  const std::size_t start = moves_.MoveLength(s.cursor, row, 0, Region{regionTop_, regionBottom_});
  return start + static_cast<std::size_t>(c) + glyph >= reach + own;
}

// The cells from..c-1 leave the pen as it is and send nothing (Quiet):
// their glyphs' bytes added to bytes. False where one does not.
bool FrameWriter::QuietCells(const Sent& s, const Cell* cells, int from, int c,
                             std::size_t& bytes) const {
  std::uint32_t pen = s.pen;
  for (int g = from; g < c; ++g) {
    const Cell cell = cells[g];
    const bool blank = Blank(cell);
    if (cell.attr != s.askedText && (cell.attr | (blank ? 0x100 : 0)) != s.asked &&
        !penSteps_.Quiet(pen, cell.attr, blank)) {
      return false;
    }
    bytes += glyphs_[cell.ch].length;
  }
  return true;
}

// Where to write cell c from (-1: move there), each way counted in full.
int FrameWriter::StartByCounting(const Sent& s, const Cell* cells, int row, int c) const {
  ByteCount direct;
  Sent moved = s;
  MoveTo(moved, row, c, direct);
  PutHere(moved, cells, c, c, direct);
  std::size_t best = direct.bytes;
  int start = -1;
  auto tryFrom = [&](int from) {
    // Every cell written costs a byte at least.
    if (from >= c || c - from > kLongestBridge || static_cast<std::size_t>(c - from + 1) >= best) {
      return;
    }
    Sent through = s;
    ByteCount again;
    PutRun(through, cells, row, from, c, best, again);
    if (again.bytes < best) {
      best = again.bytes;
      start = from;
    }
  };
  if (s.cursor.known && s.cursor.row == row) tryFrom(s.cursor.column);
  tryFrom(0);
  return start;
}

// The cells from..to of a row put one after another, the cursor moved to
// the first (and wherever the terminal's last column lost it); given up
// once it reaches bound bytes.
template <class Out>
void FrameWriter::PutRun(Sent& s, const Cell* cells, int row, int from, int to, std::size_t bound,
                         Out& out) const {
  const std::size_t start = out.size();
  MoveTo(s, row, from, out);
  for (int g = from; g <= to && out.size() - start < bound;) {
    if (!At(s, row, g)) MoveTo(s, row, g, out);
    const int end = RunEnd(g, to);
    PutHere(s, cells, g, end, out);
    g = end + 1;
  }
}

// What the terminal now shows of the row. A cell left alone looked like
// what the console holds, and cells are only ever compared by their look,
// so the console's cells may stand for it; only a last cell that was not
// written keeps what the terminal had.
void FrameWriter::Record(int row, const Cell* want, const RowChange& change) {
  Cell* shown = ShownRow(row);
  const int end = std::min(change.tail, change.last + 1);
  std::copy(want, want + end, shown);
  std::copy(want + change.tail, want + kScreenColumns, shown + change.tail);
  if (change.corner) shown[kScreenColumns - 1] = want[kScreenColumns - 1];
  rowKnown_[static_cast<std::size_t>(row)] = true;
}

// Rows are written, and counted where a frame's ways are weighed.
template void FrameWriter::DrawRow(const Cell*, int, std::string&);
template void FrameWriter::DrawRow(const Cell*, int, ByteCount&);

}  // namespace nimbrel
