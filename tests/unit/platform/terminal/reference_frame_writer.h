// The frame writer as it was first written, plainly: each cell compared
// and each alternative written out in full to be weighed. The writer the
// program uses takes shortcuts for speed; its frames must be these,
// byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/terminal/cap_table.h"
#include "platform/terminal/cursor_moves.h"
#include "platform/terminal/pens.h"
#include "platform/terminal/terminal_caps.h"

namespace nimbrel {

class ReferenceFrameWriter {
 public:
  explicit ReferenceFrameWriter(const TerminalCaps& caps);
  ReferenceFrameWriter(const ReferenceFrameWriter&) = delete;
  ReferenceFrameWriter& operator=(const ReferenceFrameWriter&) = delete;

  // The terminal's contents are unknown (start, resize, something else drew):
  // the next frame clears and draws everything.
  void Invalidate();
  // A new terminal size; also forgets the scroll region.
  void Resize(int termRows, int termColumns);

  // Appends the bytes that show the console's 80x25 cells at the top-left
  // and its cursor.
  void Frame(const Console& console, std::string& out);
  // The last frame scrolled the window's rows by one. Such a frame is
  // written the plain way (the scroll, then the rows as they differ), not
  // weighed against the other orders the writer may take, so it is the
  // longest the writer may send, not the writer's own bytes.
  bool Scrolled() const { return scrolled_; }

 private:
  // What the writer has sent so far that later bytes depend on.
  struct Sent {
    SentPen pen;
    SentCursor cursor;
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
  bool LooksSame(const Cell& a, const Cell& b) const {
    return a == b || (Blank(a) && Blank(b) && pens_.BlanksAlike(a.attr, b.attr));
  }
  bool SameRow(const Cell* a, const Cell* b) const;
  Cell* ShownRow(int row) { return &shown_[static_cast<std::size_t>(row * kScreenColumns)]; }
  bool Changed(int row, int c, const Cell* want) const;
  bool CanErase(std::uint8_t attr) const;

  void MoveTo(Sent& s, int row, int column, std::string& out) const {
    moves_.MoveTo(s.cursor, row, column, Region{regionTop_, regionBottom_}, out);
  }
  void SetPen(Sent& s, std::uint8_t attr, bool blank, std::string& out) const {
    pens_.Set(s.pen, attr, blank, out);
  }
  void PutCell(Sent& s, int row, int column, const Cell& cell, std::string& out) const;
  void SetRegion(int top, int bottom, std::string& out);

  void ClearAll(std::string& out);
  int Shifted(const Console& console) const;
  void Scroll(int top, int bottom, bool up, std::string& out);
  void ShiftShown(int top, int bottom, bool up);

  void DrawRows(const Console& console, std::string& out);
  void DrawRow(const Cell* want, int row, std::string& out);
  bool IsCorner(int row) const;
  void PaintCorner(const Cell* want, int row, std::string& out);
  int TailStart(const Cell* want) const;
  bool FindChange(int row, const Cell* want, RowChange& change) const;
  void WriteChanges(Sent& s, int row, const Cell* want, const RowChange& change, std::string& out);
  void TryEraseFirst(int row, const Cell* want, const RowChange& change, int from,
                     std::string& best, Sent& after);
  void DrawTail(Sent& s, const Cell* want, int row, const RowChange& change, std::string& out);
  void PutChanged(Sent& s, const Cell* cells, int row, int c, std::string& out);
  void Record(int row, const Cell* want, const RowChange& change);
  void ShowCursor(const Console& console, std::string& out);

  TerminalCaps caps_;
  const CapTable table_;
  const PenTable pens_;
  const CursorMoves moves_;
  struct Glyph {
    char bytes[4];
    std::uint8_t length;
  };
  std::array<Glyph, 256> glyphs_{};

  // What the terminal shows, as far as the writer knows.
  std::array<Cell, kScreenColumns * kScreenRows> shown_{};
  std::array<bool, kScreenRows> rowKnown_{};
  bool valid_ = false;
  bool scrolled_ = false;
  Sent sent_;
  int regionTop_ = -1, regionBottom_ = -1;  // -1: unknown
  int cursorVisible_ = -1;                  // -1: unknown

  // Where alternatives are written to be weighed; kept to spare an
  // allocation each time.
  std::string rowScratch_, eraseScratch_, tailScratch_, tailEraseScratch_;
  std::string cellScratch_, bridgeScratch_;
};

}  // namespace nimbrel
