#include "platform/terminal/frame_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/cp437.h"
#include "platform/terminal/cap_expand.h"
#include "platform/terminal/cell_words.h"

namespace nimbrel {
namespace {

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// A way of writing that is not weighed against another runs to its end.
constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

// The pen as PenSteps has it, another pen put in; the attribute whose
// look it gives a blank kept.
std::uint32_t WithPen(std::uint32_t code, const Pen& pen) {
  SentPen sent = PenSteps::FromCode(code);
  sent.pen = pen;
  return PenSteps::Code(sent);
}

}  // namespace

FrameWriter::FrameWriter(const TerminalCaps& caps)
    : caps_(caps),
      table_(caps_),
      pens_(caps_, table_),
      moves_(caps_, table_),
      penSteps_(pens_),
      scrollUpOne_(table_.Expanded(kIndn, 1, 0)),
      scrollDownOne_(table_.Expanded(kRin, 1, 0)),
      insertOne_(caps_.insertCharacters.empty()
                     ? std::string()
                     : Padded(TerminfoExpand(caps_.insertCharacters, 1, 0), caps_.padding)),
      paintsCorner_((!caps_.autoMarginsOff.empty() && !caps_.autoMarginsOn.empty()) ||
                    !caps_.insertCharacter.empty() || !insertOne_.empty() ||
                    (!caps_.insertOn.empty() && !caps_.insertOff.empty())) {
  for (int ch = 0; ch < 256; ++ch) {
    Glyph& glyph = glyphs_[static_cast<std::size_t>(ch)];
    glyph.length = static_cast<std::uint8_t>(
        PutUtf8(glyph.bytes, Cp437ToUnicode(static_cast<std::uint8_t>(ch))));
  }
}

// Whatever drew on the terminal may also have set a scroll region or
// shown the cursor.
void FrameWriter::Invalidate() {
  regionTop_ = regionBottom_ = -1;
  cursorVisible_ = -1;
  valid_ = false;
}

void FrameWriter::Resize(int termRows, int termColumns) {
  caps_.termRows = termRows;
  caps_.termColumns = termColumns;
  regionTop_ = regionBottom_ = -1;
  valid_ = false;
}

unsigned FrameWriter::AlikeBlanks(const Cell* a, const Cell* b, unsigned blanks) const {
  unsigned alike = 0;
  for (; blanks != 0; blanks &= blanks - 1) {
    const int k = std::countr_zero(blanks);
    if (pens_.BlanksAlike(a[k].attr, b[k].attr)) alike |= 1u << k;
  }
  return alike;
}

bool FrameWriter::SameRow(const Cell* a, const Cell* b) const {
  // Rows that differ mostly do so in their first cells (a line number);
  // rows that look alike mostly are alike.
  if (LookDifferent(a, b) != 0) return false;
  if (std::memcmp(a, b, sizeof(Cell) * kScreenColumns) == 0) return true;
  for (int at = kCellsCompared; at < kScreenColumns; at += kCellsCompared) {
    if (LookDifferent(a + at, b + at) != 0) return false;
  }
  return true;
}

bool FrameWriter::CanErase(std::uint8_t attr) const {
  if (caps_.clearToEol.empty()) return false;
  // Without background colour erase the row is filled in the terminal's
  // own background, which only a colourless blank matches.
  return caps_.backColorErase || (caps_.colors == 0 && !pens_.For(attr).reverse);
}

template <class Out>
void FrameWriter::SetRegion(int top, int bottom, Out& out) {
  if (regionTop_ == top && regionBottom_ == bottom) return;
  if constexpr (std::is_same_v<Out, ByteCount>) {
    std::string region;
    table_.Append(kCsr, top, bottom, region);
    out += region;
  } else {
    table_.Append(kCsr, top, bottom, out);
  }
  regionTop_ = top;
  regionBottom_ = bottom;
  sent_.cursor.known = false;  // setting the region may move the cursor
}

void FrameWriter::ClearAll(std::string& out) {
  SetRegion(0, caps_.termRows - 1, out);
  sent_.pen = WithPen(sent_.pen, Pen{});
  sent_.Forget();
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
int FrameWriter::Shifted(const Console& console) const {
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
  int stay = 0;
  for (int r = top; r <= bottom; ++r) {
    if (same(r, r)) ++stay;
  }
  // Each way at most bottom - top rows move: mostly too few to look at.
  if (bottom - top <= stay + 1) return 0;
  int up = 0, down = 0;
  for (int r = top; r <= bottom; ++r) {
    if (r < bottom && same(r + 1, r)) ++up;
    if (r > top && same(r - 1, r)) ++down;
  }
  // A scroll costs about what a short row does: take it when it saves more.
  if (up > stay + 1 && up >= down) return 1;
  if (down > stay + 1) return -1;
  return 0;
}

void FrameWriter::Keep(Kept& kept) const {
  kept.shown = shown_;
  kept.rowKnown = rowKnown_;
  kept.sent = sent_;
  kept.regionTop = regionTop_;
  kept.regionBottom = regionBottom_;
  kept.cursorVisible = cursorVisible_;
}

void FrameWriter::Restore(const Kept& kept) {
  shown_ = kept.shown;
  rowKnown_ = kept.rowKnown;
  sent_ = kept.sent;
  regionTop_ = kept.regionTop;
  regionBottom_ = kept.regionBottom;
  cursorVisible_ = kept.cursorVisible;
}

// A frame whose window rows moved by one, written the shortest of four
// ways: the scroll first, or first the line that moves off the edge row
// drawn there as it is to stand on the row beside it (where the row that
// moves is mostly the old highlight, whose row the cursor is on); and
// either way the pen's background first made the one the row scrolled in
// must have, or not. The row the scroll brings in is blank in the pen's
// background, and the scroll moves the cursor nowhere, so each way's
// bytes depend on the others' order: each is weighed in full (a way is
// given up once it can't be shorter than the best so far), and the
// shortest, the first of equals in that order, is sent.
void FrameWriter::ScrollAndDraw(const Console& console, bool up, std::string& out) {
  SetRegion(console.windowTop - 1, console.windowBottom - 1, out);
  const Cell fresh = ConsoleRow(
      console, up ? console.windowBottom - 1 : console.windowTop - 1)[kScreenColumns - 1];
  const bool presets = caps_.backColorErase && Blank(fresh);
  const std::uint32_t settled = SettledRows(console, up);
  Kept start, after;
  Keep(start);
  // The line drawn first with the pen left as it is mostly wins: it is
  // written, and the others counted against it.
  constexpr int kLikely = 2;
  std::string& likely = scrollBytes_;
  likely.clear();
  ScrollWay(console, up, kLikely, settled, kUnbounded, likely);
  Keep(after);
  int best = kLikely;
  std::size_t shortest = likely.size();
  for (const int way : {0, 1, 3}) {
    if ((way & 1) != 0 && !presets) continue;
    Restore(start);
    // Of equals the first in order is taken: an earlier way wins a tie.
    const std::size_t bound = way < best ? shortest + 1 : shortest;
    ByteCount bytes;
    if (ScrollWay(console, up, way, settled, bound, bytes) && bytes.bytes < bound) {
      shortest = bytes.bytes;
      best = way;
    }
  }
  if (best == kLikely) {
    Restore(after);
    out += likely;
    return;
  }
  Restore(start);
  ScrollWay(console, up, best, settled, kUnbounded, out);
}

// The rows that every way leaves as the console has them (all but the
// edge row and the one beside it may be): after the scroll the terminal
// shows them exactly so, whatever went before, and there is nothing to
// draw on them.
std::uint32_t FrameWriter::SettledRows(const Console& console, bool up) const {
  const int top = console.windowTop - 1, bottom = console.windowBottom - 1;
  const int edge = up ? bottom : top, beside = up ? bottom - 1 : top + 1;
  const int rows = std::min(kScreenRows, caps_.termRows);
  std::uint32_t settled = 0;
  for (int row = 0; row < rows; ++row) {
    if (row == edge || row == beside) continue;
    const int from = row < top || row > bottom ? row : (up ? row + 1 : row - 1);
    if (rowKnown_[static_cast<std::size_t>(from)] &&
        std::memcmp(&shown_[static_cast<std::size_t>(from * kScreenColumns)],
                    ConsoleRow(console, row), sizeof(Cell) * kScreenColumns) == 0) {
      settled |= 1u << row;
    }
  }
  return settled;
}

// One of the four ways; false where it is the same as another (its pen
// already the background).
template <class Out>
bool FrameWriter::ScrollWay(const Console& console, bool up, int way, std::uint32_t settled,
                            std::size_t bound, Out& out) {
  const int top = console.windowTop - 1, bottom = console.windowBottom - 1;
  const int edge = up ? bottom : top, beside = up ? bottom - 1 : top + 1;
  if ((way & 2) != 0) DrawRow(ConsoleRow(console, beside), edge, out);
  if ((way & 1) != 0) {
    const std::uint8_t attr = ConsoleRow(console, edge)[kScreenColumns - 1].attr;
    if (penSteps_.Length(sent_.pen, attr, true) == 0) return false;
    SetPen(sent_, attr, true, out);
  }
  Scroll(top, bottom, up, out);
  const int rows = std::min(kScreenRows, caps_.termRows);
  for (int row = 0; row < rows && out.size() < bound; ++row) {
    if ((settled >> row & 1u) == 0) DrawRow(ConsoleRow(console, row), row, out);
  }
  ShowCursor(console, out);
  return true;
}

// The region, then one scroll: by indn or rin, or by ind or ri on the
// region's edge row, whichever is shorter.
template <class Out>
void FrameWriter::Scroll(int top, int bottom, bool up, Out& out) {
  SetRegion(top, bottom, out);
  const std::string& step = up ? scrollUpOne_ : scrollDownOne_;
  const std::string& atEdge = up ? caps_.scrollUp1 : caps_.scrollDown1;
  bool byEdge = false, move = false;
  const int edge = up ? bottom : top;
  if (!atEdge.empty()) {
    // ri keeps the cursor's column, and so does ind where it is the step
    // down (a line feed that does not return): on the edge row it needs
    // no move.
    const bool keepsColumn = !up || atEdge == caps_.cursorDown1;
    move = !(keepsColumn && sent_.cursor.known && sent_.cursor.row == edge &&
             sent_.cursor.column < caps_.termColumns);
    const std::size_t length =
        atEdge.size() +
        (move ? moves_.MoveLength(sent_.cursor, edge, 0, Region{regionTop_, regionBottom_}) : 0);
    byEdge = step.empty() || length <= step.size();
  }
  if (byEdge) {
    if (move) MoveTo(sent_, edge, 0, out);
    out += atEdge;
  } else {
    out += step;
  }
  ShiftShown(top, bottom, up);
}

void FrameWriter::ShiftShown(int top, int bottom, bool up) {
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
  std::fill(rowAt(fresh), rowAt(fresh + 1), Cell{' ', PenSteps::BlankAttr(sent_.pen)});
  rowKnown_[static_cast<std::size_t>(fresh)] = caps_.backColorErase && PenSteps::Known(sent_.pen);
}

template <class Out>
void FrameWriter::ShowCursor(const Console& console, Out& out) {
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

void FrameWriter::DrawRows(const Console& console, std::string& out) {
  const int rows = std::min(kScreenRows, caps_.termRows);
  for (int row = 0; row < rows; ++row) DrawRow(ConsoleRow(console, row), row, out);
}

void FrameWriter::Frame(const Console& console, std::string& out) {
  if (!valid_) ClearAll(out);
  if (const int shift = Shifted(console); shift != 0) {
    ScrollAndDraw(console, shift > 0, out);
    return;
  }
  DrawRows(console, out);
  ShowCursor(console, out);
}

void FrameWriter::Notice(const std::string* texts, int count, std::string& out) {
  out += caps_.resetAttributes;
  sent_.pen = WithPen(sent_.pen, PenTable::Reset());
  sent_.Forget();
  out += caps_.clearScreen;
  sent_.cursor.known = false;
  for (int i = 0; i < count && i < caps_.termRows; ++i) {
    table_.Append(kCup, i, 0, out);
    out += texts[i].substr(0, static_cast<std::size_t>(std::max(caps_.termColumns, 0)));
  }
  if (cursorVisible_ != 0) out += caps_.cursorHidden;
  cursorVisible_ = 0;
  valid_ = false;
}

void FrameWriter::Enter(std::string& out) {
  AppendEnter(caps_, out);
  Invalidate();
}

void FrameWriter::AppendEnter(const TerminalCaps& caps, std::string& out) {
  out += caps.enableCharset;
  out += caps.enterScreen;
  out += caps.insertOff;
  out += caps.autoMarginsOn;
  out += caps.keypadLocal;
}

void FrameWriter::Restore(std::string& out) {
  SetRegion(0, caps_.termRows - 1, out);
  out += caps_.resetAttributes;
  sent_.pen = WithPen(sent_.pen, PenTable::Reset());
  sent_.Forget();
  if (cursorVisible_ != 1) out += caps_.cursorNormal;
  cursorVisible_ = 1;
  if (bellTuned_) out += "\x1b[10]\x1b[11]";  // the Linux console's own pitch and length
  bellTuned_ = false;
  // Where the text the program leaves behind begins, on a terminal
  // without a screen of its own; the ordinary screen has its own cursor.
  table_.Append(kCup, caps_.termRows - 1, 0, out);
  out += caps_.exitScreen;
  out += caps_.carriageReturn;
  out += caps_.keypadLocal;
  sent_.cursor.known = false;
  Invalidate();
}

void FrameWriter::Bell(std::string& out) { out += caps_.audibleBell; }

void FrameWriter::Tone(int hertz, int milliseconds, std::string& out) {
  if (caps_.tunableBell) {
    out += "\x1b[10;";
    AppendNumber(out, hertz);
    out += "]\x1b[11;";
    AppendNumber(out, milliseconds);
    out += "]";
    bellTuned_ = true;
  }
  Bell(out);
}

}  // namespace nimbrel
