// The fewest bytes an xterm-compatible terminal needs for a change of
// screen, to set beside what the program actually sent.
//
// The model: cursor positioning by the shortest of CUP, CHA, VPA, the
// relative moves, CR and CR LF; an SGR only where the pen must change (the
// changed parameters alone, or a reset plus the non-default ones, whichever
// is shorter); each cell's text in UTF-8; a trailing run of blanks by EL
// (with the background colour erase xterm has). Rows are 1-based.
//
// Colours come in two models: indexed, where the sixteen console colours
// cost 30..37 / 90..97 (40..47 / 100..107 behind), and direct, where each
// of them costs its 38;2;r;g;b (48;2;r;g;b) in the console's own palette.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nimbrel::bench {

inline constexpr int kTermRows = 25;
inline constexpr int kTermColumns = 80;
inline constexpr int kDefaultColor = -1;

struct Pen {
  int foreground = kDefaultColor;  // -1 default, else 0..255
  int background = kDefaultColor;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  friend bool operator==(const Pen&, const Pen&) = default;
};

enum class ColourModel { kIndexed, kDirect };

// A colour the terminal reports as a direct colour: kDirectBase + 0xRRGGBB.
inline constexpr int kDirectBase = 1000;

// The console colour (0..15) an indexed terminal colour 0..15 stands for:
// the console numbers blue 1 and red 4, the terminal red 1 and blue 4.
int ConsoleColourOfIndex(int index);
// The console palette: 0 000000, 1 0000AA ... 15 FFFFFF, as 0xRRGGBB.
int ConsoleRgb(int consoleColour);

struct TermCell {
  char32_t glyph = U' ';
  Pen pen;
};

struct TermScreen {
  std::array<std::array<TermCell, kTermColumns>, kTermRows> cells{};
  int cursorRow = 1;
  int cursorColumn = 1;
  Pen pen;  // the terminal's current drawing pen

  const TermCell& At(int row, int column) const { return cells[row - 1][column - 1]; }
};

// Two cells look the same: a blank's foreground, bold and blink are not
// seen, so they need not match.
bool SameLook(const TermCell& a, const TermCell& b);

// Bytes of the shortest SGR from one pen to another; 0 when nothing that
// the target cell shows differs. blank: the cell is a blank (only its
// background and reverse matter).
int SgrCost(const Pen& from, const Pen& to, bool blank, ColourModel model = ColourModel::kIndexed);
// regionBottom: a line feed from there (or above it to below it) would
// scroll, so it is no move down; 0: none.
int CursorMoveCost(int fromRow, int fromColumn, int toRow, int toColumn, int regionBottom = 0);

// The fewest bytes for a move from before to after, a bound that owes
// nothing to the order in which the program writes: the least of
// rewriting the rows that changed, and of each one-row scroll of the
// region top..bottom (up or down) with the rows around it, in any of the
// orders a terminal allows. The region is set (DECSTBM, which homes the
// cursor) only where it is not yet (regionSet); the scroll is the
// cheapest the xterm entry offers: its indn / rin for one row (CSI 1 S,
// CSI 1 T) anywhere, or ind / ri (LF, ESC M) on the region's edge row,
// moved to by the cheapest move. The pen is the one before left; each
// changed cell is sent as its text; every cursor move, erase (EL) and SGR
// is the cheapest of the standard ones. A row is written as its changed
// cells (short gaps bridged by writing the cells between), the closing
// blanks written or erased, or erased first (from its first changed cell,
// or from column 1) with the cells unlike the blank written over it. The
// line that leaves the edge row may be drawn there first, before the
// scroll, as it must stand on the row beside; the pen's background may be
// set first to the one the row scrolled in must have.
struct Fewest {
  int bytes = 0;
  bool scrolled = false;  // the least is a scroll's (the region is then set)
};
Fewest FewestBytes(const TermScreen& before, const TermScreen& after, bool regionSet, int top,
                   int bottom, ColourModel model = ColourModel::kIndexed);

// Bytes to set and scroll rows top..bottom up by one (DECSTBM, then SU).
int ScrollRegionUpCost(int top, int bottom);
// The screen after such a scroll: the new bottom row is blank in the pen's
// background, as xterm fills it.
TermScreen ScrolledUp(const TermScreen& before, int top, int bottom);

// Rewriting whole rows: every cell from column 1 to the last that is not
// part of a trailing run of blanks, then EL where the old row had anything
// else in that run. Rows in the order given, starting from before's cursor
// and pen.
int RewriteRowsCost(const TermScreen& before, const TermScreen& after, const std::vector<int>& rows,
                    ColourModel model = ColourModel::kIndexed);
// Sending only the cells that changed, bridging short gaps where writing
// the unchanged cells is cheaper than moving over them.
int ChangedCellsCost(const TermScreen& before, const TermScreen& after,
                     ColourModel model = ColourModel::kIndexed);
// The rows on which before and after differ.
std::vector<int> ChangedRows(const TermScreen& before, const TermScreen& after);

}  // namespace nimbrel::bench
