#include "unit/platform/terminal/reference_frame_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal/cap_expand.h"

namespace nimbrel {
namespace {

// More than this many unchanged cells are jumped over, never written again.
constexpr int kLongestBridge = 8;

const Cell* ConsoleRow(const Console& console, int row) {
  return &console.cells[static_cast<std::size_t>(row * kScreenColumns)];
}

}  // namespace

ReferenceFrameWriter::ReferenceFrameWriter(const TerminalCaps& caps)
    : caps_(caps), table_(caps_), pens_(caps_, table_), moves_(caps_, table_) {
  for (int ch = 0; ch < 256; ++ch) {
    std::string utf8;
    AppendUtf8(utf8, Cp437ToUnicode(static_cast<std::uint8_t>(ch)));
    Glyph& glyph = glyphs_[static_cast<std::size_t>(ch)];
    glyph.length = static_cast<std::uint8_t>(utf8.size());
    std::copy(utf8.begin(), utf8.end(), glyph.bytes);
  }
}

// Whatever drew on the terminal may also have set a scroll region or
// shown the cursor.
void ReferenceFrameWriter::Invalidate() {
  regionTop_ = regionBottom_ = -1;
  cursorVisible_ = -1;
  valid_ = false;
}

void ReferenceFrameWriter::Resize(int termRows, int termColumns) {
  caps_.termRows = termRows;
  caps_.termColumns = termColumns;
  regionTop_ = regionBottom_ = -1;
  valid_ = false;
}

bool ReferenceFrameWriter::SameRow(const Cell* a, const Cell* b) const {
  if (std::memcmp(a, b, sizeof(Cell) * kScreenColumns) == 0) return true;
  for (int c = 0; c < kScreenColumns; ++c) {
    if (!LooksSame(a[c], b[c])) return false;
  }
  return true;
}

bool ReferenceFrameWriter::Changed(int row, int c, const Cell* want) const {
  return !rowKnown_[static_cast<std::size_t>(row)] ||
         !LooksSame(shown_[static_cast<std::size_t>(row * kScreenColumns + c)], want[c]);
}

bool ReferenceFrameWriter::CanErase(std::uint8_t attr) const {
  if (caps_.clearToEol.empty()) return false;
  // Without background colour erase the row is filled in the terminal's
  // own background, which only a colourless blank matches.
  return caps_.backColorErase || (caps_.colors == 0 && !pens_.For(attr).reverse);
}

void ReferenceFrameWriter::PutCell(Sent& s, int row, int column, const Cell& cell,
                                   std::string& out) const {
  MoveTo(s, row, column, out);
  SetPen(s, cell.attr, Blank(cell), out);
  const Glyph& glyph = glyphs_[cell.ch];
  out.append(glyph.bytes, glyph.length);
  if (column + 1 >= caps_.termColumns) {
    // The last column: wrapped, or about to; still on the row where the
    // terminal wraps late or not at all, for a return or an address.
    if (column + 1 == caps_.termColumns && (caps_.lateWrap || !caps_.autoMargins)) {
      s.cursor.column = caps_.termColumns;
    } else {
      s.cursor.known = false;
    }
  } else {
    s.cursor.column = column + 1;
  }
}

void ReferenceFrameWriter::SetRegion(int top, int bottom, std::string& out) {
  if (regionTop_ == top && regionBottom_ == bottom) return;
  table_.Append(kCsr, top, bottom, out);
  regionTop_ = top;
  regionBottom_ = bottom;
  sent_.cursor.known = false;  // setting the region may move the cursor
}

void ReferenceFrameWriter::ClearAll(std::string& out) {
  SetRegion(0, caps_.termRows - 1, out);
  sent_.pen.pen = Pen{};
  SetPen(sent_, kAttrNormal, false, out);
  out += caps_.clearScreen;
  sent_.cursor = SentCursor{true, 0, 0};
  // With background colour erase the terminal now holds blanks of the
  // normal attribute; otherwise blanks that none of ours looks like.
  shown_.fill(Cell{' ', kAttrNormal});
  rowKnown_.fill(caps_.backColorErase && !caps_.clearScreen.empty());
  valid_ = true;
}

// Whether the active window's rows moved by one, so that one region
// scroll spares sending again the rows that merely moved.
int ReferenceFrameWriter::Shifted(const Console& console) const {
  if (caps_.scrollRegion.empty() || console.windowLeft != 1 ||
      console.windowRight != kScreenColumns) {
    return 0;
  }
  const int top = console.windowTop - 1, bottom = console.windowBottom - 1;
  if (bottom - top < 2) return 0;
  auto same = [&](int shownRow, int consoleRow) {
    return rowKnown_[static_cast<std::size_t>(shownRow)] &&
           SameRow(&shown_[static_cast<std::size_t>(shownRow * kScreenColumns)],
                   ConsoleRow(console, consoleRow));
  };
  int stay = 0, up = 0, down = 0;
  for (int r = top; r <= bottom; ++r) {
    if (same(r, r)) ++stay;
    if (r < bottom && same(r + 1, r)) ++up;
    if (r > top && same(r - 1, r)) ++down;
  }
  // A scroll costs about what a short row does: take it when it saves more.
  if (up > stay + 1 && up >= down) return 1;
  if (down > stay + 1) return -1;
  return 0;
}

// The region, then one scroll: by indn or rin, or by ind or ri on the
// region's edge row, whichever is shorter.
void ReferenceFrameWriter::Scroll(int top, int bottom, bool up, std::string& out) {
  SetRegion(top, bottom, out);
  std::string step = table_.Expanded(up ? kIndn : kRin, 1, 0);
  const std::string& atEdge = up ? caps_.scrollUp1 : caps_.scrollDown1;
  if (!atEdge.empty()) {
    Sent probe = sent_;
    std::string moved;
    // ri keeps the cursor's column, and so does ind where it is the step
    // down (a line feed that does not return): on the edge row it needs
    // no move.
    const int edge = up ? bottom : top;
    const bool keepsColumn = !up || atEdge == caps_.cursorDown1;
    if (!(keepsColumn && probe.cursor.known && probe.cursor.row == edge &&
          probe.cursor.column < caps_.termColumns)) {
      MoveTo(probe, edge, 0, moved);
    }
    moved += atEdge;
    if (step.empty() || moved.size() <= step.size()) {
      step = std::move(moved);
      sent_ = probe;
    }
  }
  out += step;
  ShiftShown(top, bottom, up);
}

void ReferenceFrameWriter::ShiftShown(int top, int bottom, bool up) {
  auto rowAt = [&](int r) {
    return shown_.begin() + static_cast<std::ptrdiff_t>(r * kScreenColumns);
  };
  auto known = [&](int r) { return rowKnown_.begin() + r; };
  if (up) {
    std::copy(rowAt(top + 1), rowAt(bottom + 1), rowAt(top));
    std::copy(known(top + 1), known(bottom + 1), known(top));
  } else {
    std::copy_backward(rowAt(top), rowAt(bottom), rowAt(bottom + 1));
    std::copy_backward(known(top), known(bottom), known(bottom + 1));
  }
  // The row scrolled in is blank in the pen's background, where the
  // terminal erases that way.
  const int fresh = up ? bottom : top;
  std::fill(rowAt(fresh), rowAt(fresh + 1), Cell{' ', sent_.pen.attr});
  rowKnown_[static_cast<std::size_t>(fresh)] = caps_.backColorErase && sent_.pen.pen.known;
}

// The run of alike blanks the row ends with starts here (80: none).
int ReferenceFrameWriter::TailStart(const Cell* want) const {
  const Cell& end = want[kScreenColumns - 1];
  if (!Blank(end)) return kScreenColumns;
  int tail = kScreenColumns - 1;
  while (tail > 0 && Blank(want[tail - 1]) && LooksSame(want[tail - 1], end)) --tail;
  return tail;
}

// Whether the row has cells to write, and which.
bool ReferenceFrameWriter::FindChange(int row, const Cell* want, RowChange& change) const {
  if (rowKnown_[static_cast<std::size_t>(row)] &&
      std::memcmp(&shown_[static_cast<std::size_t>(row * kScreenColumns)], want,
                  sizeof(Cell) * kScreenColumns) == 0) {
    return false;
  }
  // A terminal that wraps at once, and scrolls, on its bottom-right cell:
  // that cell is painted another way, where the terminal has one.
  change.last = IsCorner(row) ? kScreenColumns - 2 : kScreenColumns - 1;
  const bool paints = (!caps_.autoMarginsOff.empty() && !caps_.autoMarginsOn.empty()) ||
                      !caps_.insertCharacter.empty() || !caps_.insertCharacters.empty() ||
                      (!caps_.insertOn.empty() && !caps_.insertOff.empty());
  change.corner = IsCorner(row) && paints && Changed(row, kScreenColumns - 1, want);
  change.tail = TailStart(want);
  change.first = 0;
  while (change.first <= change.last && !Changed(row, change.first, want)) ++change.first;
  if (change.first > change.last) return change.corner;
  change.firstInTail = std::max(change.first, change.tail);
  while (change.firstInTail <= change.last && !Changed(row, change.firstInTail, want)) {
    ++change.firstInTail;
  }
  return true;
}

void ReferenceFrameWriter::DrawRow(const Cell* want, int row, std::string& out) {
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
  std::string& best = rowScratch_;
  best.clear();
  Sent after = sent_;
  WriteChanges(after, row, want, change, best);
  // Where text changes before a tail that must be erased, the erase may
  // also go first, with the text written over it: the pen then need not
  // come back to the blanks' colour at the end. From the first changed
  // cell, or from the row's start, writing the unchanged cells before it
  // again: a move to the start is often the shorter (CR LF).
  if (change.first < change.tail && change.firstInTail <= change.last &&
      CanErase(want[kScreenColumns - 1].attr)) {
    TryEraseFirst(row, want, change, change.first, best, after);
    if (change.first > 0 && change.first <= kLongestBridge) {
      TryEraseFirst(row, want, change, 0, best, after);
    }
  }
  out += best;
  sent_ = after;
  if (change.corner) PaintCorner(want, row, out);
  Record(row, want, change);
}

bool ReferenceFrameWriter::IsCorner(int row) const {
  return row == caps_.termRows - 1 && caps_.termColumns == kScreenColumns && caps_.autoMargins &&
         !caps_.lateWrap;
}

// The bottom-right cell of a terminal that wraps at once: written with
// auto margins off, or written a column early with the cell before it
// then put in front (ich1, ich, or insert mode); the shortest way.
void ReferenceFrameWriter::PaintCorner(const Cell* want, int row, std::string& out) {
  const int corner = kScreenColumns - 1, before = corner - 1;
  std::vector<std::pair<std::string, Sent>> ways;
  auto put = [&](Sent& s, const Cell& cell, std::string& to) {
    SetPen(s, cell.attr, Blank(cell), to);
    to.append(glyphs_[cell.ch].bytes, glyphs_[cell.ch].length);
  };
  if (!caps_.autoMarginsOff.empty() && !caps_.autoMarginsOn.empty()) {
    Sent s = sent_;
    std::string bytes;
    MoveTo(s, row, corner, bytes);
    bytes += caps_.autoMarginsOff;
    put(s, want[corner], bytes);
    bytes += caps_.autoMarginsOn;
    s.cursor.known = false;
    ways.emplace_back(bytes, s);
  }
  auto inFront = [&](const std::string& insert, const std::string& insertEnd) {
    Sent s = sent_;
    std::string bytes;
    MoveTo(s, row, before, bytes);
    put(s, want[corner], bytes);
    s.cursor.column = corner;
    MoveTo(s, row, before, bytes);
    bytes += insert;
    put(s, want[before], bytes);
    bytes += insertEnd;
    s.cursor.column = corner;
    ways.emplace_back(bytes, s);
  };
  if (!caps_.insertCharacter.empty()) inFront(caps_.insertCharacter, {});
  if (!caps_.insertCharacters.empty()) {
    inFront(Padded(TerminfoExpand(caps_.insertCharacters, 1, 0), caps_.padding), {});
  }
  if (!caps_.insertOn.empty() && !caps_.insertOff.empty()) inFront(caps_.insertOn, caps_.insertOff);
  std::size_t best = 0;
  for (std::size_t i = 1; i < ways.size(); ++i) {
    if (ways[i].first.size() < ways[best].first.size()) best = i;
  }
  out += ways[best].first;
  sent_ = ways[best].second;
}

// The changed cells one by one, then the changed part of the tail.
void ReferenceFrameWriter::WriteChanges(Sent& s, int row, const Cell* want, const RowChange& change,
                                        std::string& out) {
  for (int c = change.first; c < change.tail && c <= change.last; ++c) {
    if (Changed(row, c, want)) PutChanged(s, want, row, c, out);
  }
  if (change.firstInTail <= change.last) DrawTail(s, want, row, change, out);
}

// The row erased from "from" on, then the cells before the tail that are
// not that blank written over it; taken where shorter than best.
void ReferenceFrameWriter::TryEraseFirst(int row, const Cell* want, const RowChange& change,
                                         int from, std::string& best, Sent& after) {
  const Cell blank = want[kScreenColumns - 1];
  std::string& erased = eraseScratch_;
  erased.clear();
  Sent s = sent_;
  MoveTo(s, row, from, erased);
  SetPen(s, blank.attr, true, erased);
  erased += caps_.clearToEol;
  for (int c = from; c < change.tail && c <= change.last && erased.size() < best.size(); ++c) {
    if (!LooksSame(blank, want[c])) PutChanged(s, want, row, c, erased);
  }
  if (erased.size() < best.size()) {
    std::swap(best, erased);
    after = s;
  }
}

// The changed cells of a row's closing run of blanks: each written, or
// all erased in one go, whichever is shorter.
void ReferenceFrameWriter::DrawTail(Sent& s, const Cell* want, int row, const RowChange& change,
                                    std::string& out) {
  const Cell blank = want[kScreenColumns - 1];
  std::string& written = tailScratch_;
  written.clear();
  Sent byCells = s;
  for (int c = change.firstInTail; c <= change.last; ++c) {
    if (Changed(row, c, want)) PutCell(byCells, row, c, want[c], written);
  }
  if (CanErase(blank.attr)) {
    std::string& erased = tailEraseScratch_;
    erased.clear();
    Sent byErase = s;
    // Every cell from the tail on ends up as this blank, so the erase may
    // start anywhere from there to the first changed cell.
    const bool onTail = s.cursor.known && s.cursor.row == row && s.cursor.column >= change.tail &&
                        s.cursor.column <= change.firstInTail;
    if (!onTail) MoveTo(byErase, row, change.firstInTail, erased);
    SetPen(byErase, blank.attr, true, erased);
    erased += caps_.clearToEol;
    if (erased.size() < written.size()) {
      out += erased;
      s = byErase;
      return;
    }
  }
  out += written;
  s = byCells;
}

// Puts cell c of a row (cells), reaching it the cheapest way: moving
// there, or writing again the unchanged cells before it from the cursor
// or from the row's start.
void ReferenceFrameWriter::PutChanged(Sent& s, const Cell* cells, int row, int c,
                                      std::string& out) {
  // Right behind the last cell written: nothing to weigh.
  if (s.cursor.known && s.cursor.row == row && s.cursor.column == c) {
    PutCell(s, row, c, cells[c], out);
    return;
  }
  std::string* best = &cellScratch_;
  std::string* bridge = &bridgeScratch_;
  best->clear();
  Sent bestSent = s;
  PutCell(bestSent, row, c, cells[c], *best);
  auto tryFrom = [&](int start) {
    // Every cell written costs a byte at least.
    if (start >= c || c - start > kLongestBridge ||
        static_cast<std::size_t>(c - start + 1) >= best->size()) {
      return;
    }
    Sent through = s;
    bridge->clear();
    for (int g = start; g <= c && bridge->size() < best->size(); ++g) {
      PutCell(through, row, g, cells[g], *bridge);
    }
    if (bridge->size() < best->size()) {
      std::swap(best, bridge);
      bestSent = through;
    }
  };
  if (s.cursor.known && s.cursor.row == row) tryFrom(s.cursor.column);
  tryFrom(0);
  out += *best;
  s = bestSent;
}

// What the terminal now shows of the row.
void ReferenceFrameWriter::Record(int row, const Cell* want, const RowChange& change) {
  Cell* shown = ShownRow(row);
  for (int c = change.first; c < change.tail && c <= change.last; ++c) {
    if (Changed(row, c, want)) shown[c] = want[c];
  }
  std::copy(want + change.tail, want + kScreenColumns, shown + change.tail);
  if (change.corner) shown[kScreenColumns - 1] = want[kScreenColumns - 1];
  rowKnown_[static_cast<std::size_t>(row)] = true;
}

void ReferenceFrameWriter::ShowCursor(const Console& console, std::string& out) {
  const int visible = ConsoleCursorVisible(console) ? 1 : 0;
  if (visible != cursorVisible_) {
    out += visible ? caps_.cursorNormal : caps_.cursorHidden;
    cursorVisible_ = visible;
  }
  if (!visible) return;
  const int column = std::clamp(console.cursorColumn, 1, kScreenColumns) - 1;
  const int row = std::clamp(console.cursorRow, 1, kScreenRows) - 1;
  MoveTo(sent_, row, column, out);
}

void ReferenceFrameWriter::DrawRows(const Console& console, std::string& out) {
  const int rows = std::min(kScreenRows, caps_.termRows);
  for (int row = 0; row < rows; ++row) DrawRow(ConsoleRow(console, row), row, out);
}

void ReferenceFrameWriter::Frame(const Console& console, std::string& out) {
  if (!valid_) ClearAll(out);
  const int shift = Shifted(console);
  scrolled_ = shift != 0;
  if (scrolled_) {
    SetRegion(console.windowTop - 1, console.windowBottom - 1, out);
    Scroll(console.windowTop - 1, console.windowBottom - 1, shift > 0, out);
  }
  DrawRows(console, out);
  ShowCursor(console, out);
}

}  // namespace nimbrel
