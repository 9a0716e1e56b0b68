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

#include <array>
#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/terminal/cap_table.h"
#include "platform/terminal/cursor_moves.h"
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
  // Appends what leaves the terminal in its ordinary state: whole-screen
  // scroll region, normal pen, visible cursor, its own bell, the cursor on
  // the bottom row, the program's screen put away.
  void Restore(std::string& out);
  // Appends the bell; on a terminal with a tunable bell, first its pitch
  // (hertz) and length (milliseconds). Neither moves the cursor or pen.
  void Bell(std::string& out);
  void Tone(int hertz, int milliseconds, std::string& out);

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
    moves_.MoveTo(s.cursor, row, column, regionBottom_, out);
  }
  void SetPen(Sent& s, std::uint8_t attr, bool blank, std::string& out) const {
    pens_.Set(s.pen, attr, blank, out);
  }
  void PutCell(Sent& s, int row, int column, const Cell& cell, std::string& out) const;
  void SetRegion(int top, int bottom, std::string& out);

  void ClearAll(std::string& out);
  void ScrollIfShifted(const Console& console, std::string& out);
  void Scroll(int top, int bottom, bool up, std::string& out);
  void ShiftShown(int top, int bottom, bool up);

  void DrawRow(const Console& console, int row, std::string& out);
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
  Sent sent_;
  int regionTop_ = -1, regionBottom_ = -1;  // -1: unknown
  int cursorVisible_ = -1;                  // -1: unknown
  bool bellTuned_ = false;

  // Where alternatives are written to be weighed; kept to spare an
  // allocation each time.
  std::string rowScratch_, eraseScratch_, tailScratch_, tailEraseScratch_;
  std::string cellScratch_, bridgeScratch_;
};

}  // namespace nimbrel
