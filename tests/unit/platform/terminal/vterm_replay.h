// Frames replayed on libvterm, an xterm-like terminal emulator, and the
// screen it then shows compared with the console cell for cell.
//
// Where libvterm parts from xterm in what the writer relies on, the
// emulator acts as xterm does: a character insert (ICH) acts on the
// cursor's row even where that row is outside the scroll region.
#pragma once

// Before term.h, whose capability macros (bell, lines...) would spoil it.
#include <vterm.h>

#include <string>
#include <string_view>

#include "platform/console.h"

namespace nimbrel::replay {

// How a cell looks on the terminal: what a comparison can see.
struct Look {
  char32_t glyph = U' ';
  // -1: the terminal's default; 0..255 an indexed colour; kRgb | 0xRRGGBB
  // a direct one.
  int foreground = -1, background = -1;
  bool bold = false, blink = false, reverse = false;
};
inline constexpr int kRgb = 1 << 24;

// What a terminal can show of the console's colours and cursor.
struct Shows {
  Shows(int colors = 256) : colors(colors) {}  // NOLINT: a plain colour count reads best
  int colors;                                  // 0: none, reverse and bold stand in
  bool direct = false;                         // the PC colours as exact RGB
  bool hidesCursor = true;
};

// The look a console cell should have on such a terminal.
Look Expected(const Cell& cell, const Shows& shows);

class Emulator {
 public:
  Emulator();
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(std::string_view bytes);
  // The terminal's new size, as a window resized gives it; it starts
  // at 25 rows by 80 columns.
  void Resize(int rows, int columns);
  Look At(int row, int column) const;  // 0-based
  VTermPos Cursor() const;
  // The pen the next character would be drawn in (its glyph a blank).
  Look Pen() const;
  bool CursorVisible() const { return cursorVisible_; }

 private:
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  // libvterm keeps its scroll region to itself; it is followed here from
  // the bytes: its top row and the row below its bottom, 0-based (-1: the
  // screen's bottom).
  int rows_ = kScreenRows;
  int regionTop_ = 0, regionEnd_ = -1;
  // A control sequence cut off at the end of the last bytes fed.
  std::string unfinished_;
  void SetRegion(std::string_view parameters);
  void InsertCharacters(std::string_view sequence);
  VTermScreenCallbacks callbacks_{};
  bool cursorVisible_ = true;
};

// Where the emulator differs from the console; "" when it shows it. The
// cell skip (row * 80 + column) is left out.
std::string Mismatch(const Emulator& term, const Console& console, const Shows& shows,
                     int skip = -1);

// Bytes with escapes and control characters spelled out, for messages.
std::string Printable(std::string_view bytes);

}  // namespace nimbrel::replay
