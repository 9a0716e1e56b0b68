// Turns the console into the bytes that bring a terminal from what it shows
// to what the console holds, and as few of them as the terminal allows: only
// the cells that changed, a pen change only where a colour changes (and only
// the colour that does), the shortest cursor move, one region scroll where
// the window's rows shifted by one, a trailing run of blanks by one erase.
//
// A terminal at the far end of a slow link feels every byte, and a frame
// that goes out in one write arrives as one piece. What the terminal can do
// comes from its terminfo entry (TerminalCaps), so any terminal with an
// entry that places the cursor is served.
//
// Rows and columns are 0-based here, as terminfo counts them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/console.h"
#include "platform/terminal/byte_count.h"
#include "platform/terminal/cap_table.h"
#include "platform/terminal/cell_words.h"
#include "platform/terminal/column_set.h"
#include "platform/terminal/cursor_moves.h"
#include "platform/terminal/pen_steps.h"
#include "platform/terminal/pens.h"
#include "platform/terminal/terminal_caps.h"

namespace nimbrel {

class FrameWriter {
 public:
  explicit FrameWriter(const TerminalCaps& caps);
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // The terminal's contents are unknown (start, resize, something else drew):
  // the next frame clears and draws everything.
  void Invalidate();
  // A new terminal size; also forgets the scroll region.
  void Resize(int termRows, int termColumns);

  // Appends the bytes that show the console's 80x25 cells at the top-left
  // and its cursor.
  void Frame(const Console& console, std::string& out);
  // Appends a plain notice on a cleared terminal, each line cut to the
  // terminal's width, cursor hidden; the next frame draws everything.
  void Notice(const std::string* texts, int count, std::string& out);
  // Appends what makes the terminal the program's: its own screen where
  // the terminal has one, the modes the writer counts on; the next frame
  // draws everything.
  void Enter(std::string& out);
  // The same bytes, for a terminal the writer is yet to be built for.
  static void AppendEnter(const TerminalCaps& caps, std::string& out);
  // Appends what leaves the terminal in its ordinary state: whole-screen
  // scroll region, normal pen, visible cursor, its own bell, the cursor on
  // the bottom row, the program's screen put away.
  void Restore(std::string& out);
  // Appends the bell; on a terminal with a tunable bell, first its pitch
  // (hertz) and length (milliseconds). Neither moves the cursor or pen.
  void Bell(std::string& out);
  void Tone(int hertz, int milliseconds, std::string& out);

 private:
  // More than this many unchanged cells are jumped over, never written again.
  static constexpr int kLongestBridge = 8;
  // What the writer has sent so far that later bytes depend on, and what
  // it last asked of the pen: asking the pen for what it was just asked
  // for changes nothing, so that is not asked again.
  static constexpr std::uint16_t kNothingAsked = 0xFFFF;
  struct Sent {
    std::uint32_t pen = PenSteps::Code(SentPen{});  // as PenSteps has it
    SentCursor cursor;
    // The last attribute asked for, with 0x100 for a blank.
    std::uint16_t asked = kNothingAsked;
    // The attribute last asked for as text: the pen is then that
    // attribute's own, right for its text and its blanks alike.
    std::uint16_t askedText = kNothingAsked;
    void Forget() { asked = askedText = kNothingAsked; }
    friend bool operator==(const Sent&, const Sent&) = default;
  };
  // A CP437 character as UTF-8.
  struct alignas(8) Glyph {
    char bytes[4];
    std::uint8_t length;
  };
  // A row's cells to write, 0-based columns.
  struct RowChange {
    int first;        // the first changed cell
    int tail;         // where the run of alike blanks the row ends with starts (80: none)
    int firstInTail;  // the first changed cell from the tail on (> last: none)
    int last;         // the last cell that may be written
    bool corner;      // the bottom-right cell, past last, is painted another way
  };

  static bool Blank(const Cell& cell) { return cell.ch == ' ' || cell.ch == 0; }
  // Cells look alike on the terminal where they are equal, or are blanks
  // of one background.
  bool LooksSame(const Cell& a, const Cell& b) const {
    return a == b || (Blank(a) && Blank(b) && pens_.BlanksAlike(a.attr, b.attr));
  }
  // Of the eight cells from a and the eight from b, those that look
  // different: rows are compared eight cells at a time.
  unsigned LookDifferent(const Cell* a, const Cell* b) const {
    const ComparedCells compared = CompareCells(a, b);
    if (compared.blanks == 0) return compared.differ;
    // Mostly a blank's look is its attribute's top four bits alone: only
    // the blanks that differ there need be looked up.
    const unsigned alike = pens_.BlankLookByTop() ? compared.sameTops : 0;
    const unsigned rest = compared.blanks & ~alike;
    return compared.differ & ~alike & ~(rest == 0 ? 0 : AlikeBlanks(a, b, rest));
  }
  // Which of these blanks (of the cells from a and from b) look alike.
  unsigned AlikeBlanks(const Cell* a, const Cell* b, unsigned blanks) const;
  bool SameRow(const Cell* a, const Cell* b) const;
  Cell* ShownRow(int row) { return &shown_[static_cast<std::size_t>(row * kScreenColumns)]; }
  static const Cell* ConsoleRow(const Console& console, int row) {
    return &console.cells[static_cast<std::size_t>(row * kScreenColumns)];
  }
  bool CanErase(std::uint8_t attr) const;

  // Each of these appends to the frame (a std::string), or counts what it
  // would append (a ByteCount): the ways of writing a row are weighed by
  // counting, and only the one taken is written.
  template <class Out>
  void MoveTo(Sent& s, int row, int column, Out& out) const {
    if constexpr (std::is_same_v<Out, ByteCount>) {
      out.bytes += moves_.MoveLength(s.cursor, row, column, Region{regionTop_, regionBottom_});
      s.cursor = SentCursor{true, row, column};
    } else {
      moves_.MoveTo(s.cursor, row, column, Region{regionTop_, regionBottom_}, out);
    }
  }
  template <class Out>
  void SetPen(Sent& s, std::uint8_t attr, bool blank, Out& out) const {
    if (attr == s.askedText) return;
    const std::uint16_t asked = static_cast<std::uint16_t>(attr | (blank ? 0x100 : 0));
    if (asked == s.asked) return;
    penSteps_.Set(s.pen, attr, blank, out);
    s.asked = asked;
    s.askedText = blank ? kNothingAsked : attr;
  }
  bool At(const Sent& s, int row, int column) const {
    return s.cursor.known && s.cursor.row == row && s.cursor.column == column;
  }
  // The last column a run of cells written one after another may reach
  // from column c: one cell on the terminal's last column loses the cursor.
  int RunEnd(int c, int end) const { return std::min(end, std::max(c, caps_.termColumns - 1)); }
  // SetPen with the pen's bytes put at end, where PenSteps keeps them;
  // false, and nothing done, where it does not.
  bool SetPenInto(Sent& s, std::uint8_t attr, bool blank, char*& end) const {
    if (attr == s.askedText) return true;
    const std::uint16_t asked = static_cast<std::uint16_t>(attr | (blank ? 0x100 : 0));
    if (asked == s.asked) return true;
    if (!penSteps_.SetInto(s.pen, attr, blank, end)) return false;
    s.asked = asked;
    s.askedText = blank ? kNothingAsked : attr;
    return true;
  }
  // Cells from..to put where the cursor is, the cursor then behind them
  // (lost after the terminal's last column); to is at most RunEnd(from).
  // Every cell written goes through here: kept inline, as the frame's cost
  // is mostly this. The glyphs and the pen's changes between them gather
  // in a buffer on the stack and join the frame in one piece (a change
  // too long for PenSteps to keep goes to the frame itself).
  template <class Out>
  [[gnu::always_inline]] void PutHere(Sent& s, const Cell* cells, int from, int to,
                                      Out& out) const {
    // A copy that may stay in a register: for all the compiler knows, a
    // byte written to the frame could change s.
    std::uint16_t askedText = s.askedText;
    if constexpr (std::is_same_v<Out, ByteCount>) {
      std::size_t bytes = 0;
      for (const Cell *cell = cells + from, *last = cells + to; cell <= last; ++cell) {
        if (cell->attr != askedText) {
          SetPen(s, cell->attr, Blank(*cell), out);
          askedText = s.askedText;
        }
        bytes += glyphs_[cell->ch].length;
      }
      out.bytes += bytes;
    } else {
      // Room for each cell's glyph and a pen change before it.
      char glyphs[kScreenColumns * (sizeof(Glyph::bytes) + PenSteps::kLongestKept)];
      char* end = glyphs;
      for (const Cell *cell = cells + from, *last = cells + to; cell <= last; ++cell) {
        if (cell->attr != askedText) {
          if (!SetPenInto(s, cell->attr, Blank(*cell), end)) {
            out.append(glyphs, static_cast<std::size_t>(end - glyphs));
            end = glyphs;
            SetPen(s, cell->attr, Blank(*cell), out);
          }
          askedText = s.askedText;
        }
        const Glyph& glyph = glyphs_[cell->ch];
        std::memcpy(end, glyph.bytes, sizeof glyph.bytes);
        end += glyph.length;
      }
      out.append(glyphs, static_cast<std::size_t>(end - glyphs));
    }
    if (to + 1 >= caps_.termColumns) {
      // The last column: wrapped, or about to; on a terminal that wraps
      // late, or not at all, the cursor is still on the row, where a
      // return or an address moves it (column termColumns stands for it).
      if (to + 1 == caps_.termColumns && (caps_.lateWrap || !caps_.autoMargins)) {
        s.cursor.column = caps_.termColumns;
      } else {
        s.cursor.known = false;
      }
    } else {
      s.cursor.column = to + 1;
    }
  }
  template <class Out>
  void SetRegion(int top, int bottom, Out& out);

  void ClearAll(std::string& out);
  // +1 where the active window's rows moved up by one, -1 down, 0 neither.
  int Shifted(const Console& console) const;
  void ScrollAndDraw(const Console& console, bool up, std::string& out);
  std::uint32_t SettledRows(const Console& console, bool up) const;
  // Counted, the rows are given up once they reach bound bytes.
  template <class Out>
  bool ScrollWay(const Console& console, bool up, int way, std::uint32_t settled, std::size_t bound,
                 Out& out);
  template <class Out>
  void Scroll(int top, int bottom, bool up, Out& out);
  void ShiftShown(int top, int bottom, bool up);
  // What a way of writing a frame changes, kept to go back to.
  struct Kept {
    std::array<Cell, kScreenColumns * kScreenRows> shown;
    std::array<bool, kScreenRows> rowKnown;
    Sent sent;
    int regionTop, regionBottom, cursorVisible;
  };
  void Keep(Kept& kept) const;
  void Restore(const Kept& kept);

  void DrawRows(const Console& console, std::string& out);
  // The cells want shown on the terminal's row.
  template <class Out>
  void DrawRow(const Cell* want, int row, Out& out);
  // The bottom-right cell, where writing it would wrap and scroll.
  bool IsCorner(int row) const {
    return row == caps_.termRows - 1 && caps_.termColumns == kScreenColumns && caps_.autoMargins &&
           !caps_.lateWrap;
  }
  template <class Out>
  void PaintCorner(const Cell* want, int row, Out& out);
  int TailStart(const Cell* want) const;
  bool FindChange(int row, const Cell* want, RowChange& change);
  template <class Out>
  void WriteChanges(Sent& s, int row, const Cell* want, const RowChange& change, Out& out) const;
  int EraseFirstFrom(int row, const Cell* want, const RowChange& change, const ColumnSet& solid,
                     std::size_t best) const;
  // Where a way of writing got to at one of its cells: its bytes and
  // state just after that cell.
  struct Pause {
    int column = -1;    // the cell; -1: none
    bool stop = false;  // stop there
    bool reached = false;
    std::size_t bytes = 0;
    Sent sent;
    bool whole = false;  // the way was counted to its end, in total bytes
    std::size_t total = 0;
  };
  // True where it was written to its end, false where it gave up at
  // bound bytes (or paused and stopped).
  template <class Out>
  bool EraseFirst(Sent& s, int row, const Cell* want, const RowChange& change, int from,
                  const ColumnSet& solid, std::size_t bound, Out& out,
                  Pause* pause = nullptr) const;
  std::size_t EraseFromStart(int row, const Cell* want, const RowChange& change,
                             const ColumnSet& solid, std::size_t best, const Pause& sync) const;
  template <class Out>
  void DrawTail(Sent& s, const Cell* want, int row, const RowChange& change, Out& out) const;
  template <class Out>
  void EraseTail(Sent& s, int row, const RowChange& change, std::uint8_t attr, Out& out) const;
  template <class Out>
  void WriteTail(Sent& s, const Cell* want, int row, const RowChange& change, std::size_t bound,
                 Out& out) const;
  // Cells c..to of a row, which is at most RunEnd(c), put after the
  // unchanged cells before them, reached the cheapest way (PutChanged).
  // Mostly the cursor is right there, or a few cells back on cells in
  // the pen already set, with the start of the row too far back to weigh:
  // those cells cost their glyphs alone, and the pen asked for c is the
  // same either way, so they are written again where their glyphs are
  // shorter than the move. That is weighed here, inline. Near the row's
  // start (the gap after a line number) writing again from there is a
  // way too; it is weighed further only where it might be shorter.
  template <class Out>
  [[gnu::always_inline]] void PutRunOfChanged(Sent& s, const Cell* cells, int row, int c, int to,
                                              Out& out) const {
    if (s.cursor.known && s.cursor.row == row) {
      const int from = s.cursor.column;
      if (from == c) {
        PutHere(s, cells, c, to, out);
        return;
      }
      if (from < c && c - from <= kLongestBridge && c < caps_.termColumns) {
        std::size_t again = 0;
        int g = from;
        for (; g < c && cells[g].attr == s.askedText; ++g) again += glyphs_[cells[g].ch].length;
        if (g == c || QuietCells(s, cells, g, c, again)) {
          const std::size_t move =
              moves_.MoveLength(s.cursor, row, c, Region{regionTop_, regionBottom_});
          if (c > kLongestBridge || RowStartLoses(s, cells, row, c, std::min(again, move))) {
            if (again < move) {
              PutHere(s, cells, from, to, out);
            } else {
              MoveTo(s, row, c, out);
              PutHere(s, cells, c, to, out);
            }
            return;
          }
        }
      }
    }
    PutChanged(s, cells, row, c, to, out);
  }
  template <class Out>
  void PutChanged(Sent& s, const Cell* cells, int row, int c, int to, Out& out) const;
  bool StartByGlyphs(const Sent& s, const Cell* cells, int row, int c, int& start) const;
  bool RowStartLoses(const Sent& s, const Cell* cells, int row, int c, std::size_t reach) const;
  bool QuietCells(const Sent& s, const Cell* cells, int from, int c, std::size_t& bytes) const;
  int StartByCounting(const Sent& s, const Cell* cells, int row, int c) const;
  template <class Out>
  void PutRun(Sent& s, const Cell* cells, int row, int from, int to, std::size_t bound,
              Out& out) const;
  void Record(int row, const Cell* want, const RowChange& change);
  template <class Out>
  void ShowCursor(const Console& console, Out& out);

  TerminalCaps caps_;
  const CapTable table_;
  const PenTable pens_;
  const CursorMoves moves_;
  const PenSteps penSteps_;
  std::array<Glyph, 256> glyphs_{};
  // indn and rin for one row, expanded once rather than at every scroll.
  const std::string scrollUpOne_, scrollDownOne_;
  // ich for one cell, expanded; whether the terminal can paint the
  // bottom-right cell without wrapping.
  const std::string insertOne_;
  const bool paintsCorner_;

  // What the terminal shows, as far as the writer knows.
  std::array<Cell, kScreenColumns * kScreenRows> shown_{};
  std::array<bool, kScreenRows> rowKnown_{};
  // The row being drawn: which of its cells differ from what is shown.
  ColumnSet changed_;
  bool valid_ = false;
  Sent sent_;
  int regionTop_ = -1, regionBottom_ = -1;  // -1: unknown
  int cursorVisible_ = -1;                  // -1: unknown
  bool bellTuned_ = false;
  // The way of writing a scrolling frame that is written as it is weighed.
  std::string scrollBytes_;
};

}  // namespace nimbrel
