// Turns the console into the bytes that bring a terminal from what it shows
// to what the console holds, and as few of them as the terminal allows: only
// the cells that changed, a pen change only where a colour changes (and only
// the colour that does), the shortest cursor move, one region scroll where
// the window's rows shifted by one, a trailing run of blanks by one erase.
//
// A terminal at the far end of a slow link feels every byte, and a frame
// that goes out in one write arrives as one piece. curses cannot do this:
// it sends both colours at every colour change and resets the pen at the end
// of every refresh. The capabilities still come from terminfo, so any
// terminal curses knows is served.
//
// Rows and columns are 0-based here, as terminfo counts them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/terminal/attribute_colors.h"

namespace nimbrel {

// What a capability's padding ("$<5>", "$<2*>", "$<20/>": milliseconds the
// terminal needs after it) turns into. A terminal on a line above 9600 baud,
// or one that stops the sender itself (xon/xoff), needs none: the padding is
// dropped. A slower one gets pad characters for the time.
struct Padding {
  bool needed = false;
  int baud = 0;
  char padChar = '\0';
  bool noPadChar = false;  // npc: the terminal has none, the padding is dropped
};

// The capability as it goes out: its padding made pad characters or
// dropped, never left in as text.
std::string Padded(std::string_view cap, const Padding& padding);

// The terminfo strings the writer uses; an empty string is a capability the
// terminal lacks. Parameterised ones are expanded with tiparm; every one
// goes out with its padding applied.
struct TerminalCaps {
  std::string cursorAddress;   // cup
  std::string columnAddress;   // hpa
  std::string rowAddress;      // vpa
  std::string cursorRight;     // cuf (n columns)
  std::string cursorRight1;    // cuf1
  std::string cursorDown1;     // cud1
  std::string carriageReturn;  // cr
  std::string clearScreen;     // clear
  std::string clearToEol;      // el
  std::string resetAttributes; // sgr0
  std::string setForeground;   // setaf
  std::string setBackground;   // setab
  std::string bold, blink, reverse;
  std::string scrollRegion;    // csr
  std::string scrollUp;        // indn (n rows)
  std::string scrollDown;      // rin (n rows)
  std::string scrollUp1;       // ind, at the region's bottom row
  std::string scrollDown1;     // ri, at the region's top row
  std::string cursorHidden;    // civis
  std::string cursorNormal;    // cnorm
  std::string audibleBell;     // bel
  Padding padding;
  int colors = 0;              // 0: no colours, reverse and bold stand in
  bool backColorErase = false; // bce: erases fill with the pen's background
  bool autoMargins = false;    // am
  bool lateWrap = false;       // xenl: the last column does not wrap at once
  // The 16 PC colours go out as their exact RGB values ("ESC [ 38 ; 2 ; r ;
  // g ; b m"), not as the terminal's 16 theme colours.
  bool directColor = false;
  // The Linux console sets its bell's pitch and length by escape sequence.
  bool tunableBell = false;
  int termRows = kScreenRows;
  int termColumns = kScreenColumns;
};

// The capabilities of the terminal curses set up (cur_term). Direct colour
// is taken where the entry has colours and either the RGB capability or
// COLORTERM (colorTerm) says "truecolor" or "24bit"; the tunable bell where
// TERM (term) is the Linux console's.
TerminalCaps CurrentTerminalCaps(std::string_view term = {}, std::string_view colorTerm = {});

// The capabilities the writer expands itself, for a value or two.
enum Expansion { kCup, kHpa, kVpa, kCuf, kSetaf, kSetab };

class FrameWriter {
 public:
  explicit FrameWriter(const TerminalCaps& caps);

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
  // Appends what leaves the terminal in its ordinary state: whole-screen
  // scroll region, normal pen, visible cursor, its own bell.
  void Restore(std::string& out);
  // Appends the bell; on a terminal with a tunable bell, first its pitch
  // (hertz) and length (milliseconds). Neither moves the cursor or pen.
  void Bell(std::string& out);
  void Tone(int hertz, int milliseconds, std::string& out);

  // A parameterised capability expanded once and kept: frames ask for the
  // same few moves and colours over and over. The reference is good until
  // the next expansion.
  const std::string& Expanded(int which, int a, int b = 0) const;

 private:
  struct Pen {
    bool known = false;
    int foreground = -1, background = -1;  // -1: the terminal's default
    bool bold = false, blink = false, reverse = false;
    bool SameLook(const Pen& o) const {
      return foreground == o.foreground && background == o.background && bold == o.bold &&
             blink == o.blink && reverse == o.reverse;
    }
  };
  // What the writer has sent so far that later bytes depend on.
  struct Sent {
    Pen pen;
    std::uint8_t penAttr = kAttrNormal;  // the attribute whose look the pen gives a blank
    bool cursorKnown = false;
    int row = 0, column = 0;
  };

  // A parameterised capability that is plain text around its numbers
  // ("ESC [ %i%p1%d ; %p2%d H"), as nearly every terminal's moves are: then
  // it is expanded here, without tiparm and its printf.
  struct Form {
    bool plain = false;
    int offset = 0;  // added to each value (%i)
    std::string prefix, middle, suffix;
  };
  static Form LearnForm(const std::string& cap, int values, const Padding& padding);
  std::string Param(const std::string& cap, int a, int b = 0) const;
  static bool Blank(const Cell& cell) { return cell.ch == ' ' || cell.ch == 0; }
  // A blank shows only its background (or, without colours, its reverse).
  bool LooksSame(const Cell& a, const Cell& b) const {
    return a == b || (Blank(a) && Blank(b) && blankLook_[a.attr] == blankLook_[b.attr]);
  }
  bool SameRow(const Cell* a, const Cell* b) const;
  const Pen& PenFor(std::uint8_t attr) const { return pens_[attr]; }
  void SetPen(Sent& s, std::uint8_t attr, bool blank, std::string& out) const;
  struct Piece;
  void Put(const Piece& piece, std::string& out) const;
  std::size_t ExpandedLength(int which, int a, int b = 0) const;
  void MoveTo(Sent& s, int row, int column, std::string& out) const;
  void PutCell(Sent& s, int row, int column, const Cell& cell, std::string& out) const;
  // Puts cell c of a row (cells), reaching it the cheapest way: moving
  // there, or writing again the unchanged cells before it from the cursor
  // or from the row's start.
  void PutChanged(Sent& s, const Cell* cells, int row, int c, std::string& out);
  void DrawTail(Sent& s, const Cell* want, int row, int tail, int first, int last,
                std::string& out);
  void ClearAll(std::string& out);
  void ScrollIfShifted(const Console& console, std::string& out);
  void Scroll(int top, int bottom, bool up, std::string& out);
  void DrawRow(const Console& console, int row, std::string& out);
  bool CanErase(std::uint8_t attr) const;

  TerminalCaps caps_;
  Form forms_[6];
  // Expansions: kept for the capabilities that are not plain, which take
  // tiparm; for plain ones the latest of each kind (a move weighs one of
  // each kind at a time).
  mutable std::vector<std::string> expanded_[6];
  mutable std::string latest_[6];
  bool ecmaCursorAddress_ = false;
  // Direct colour: the SGR for each ANSI colour number 0..15, as RGB.
  std::array<std::string, 16> directForeground_, directBackground_;
  bool bellTuned_ = false;
  std::array<Pen, 256> pens_{};
  std::array<std::uint16_t, 256> blankLook_{};
  struct Glyph {
    char bytes[4];
    std::uint8_t length;
  };
  std::array<Glyph, 256> glyphs_{};
  std::array<Cell, kScreenColumns * kScreenRows> shown_{};
  std::array<bool, kScreenRows> rowKnown_{};
  bool valid_ = false;
  Sent sent_;
  int regionTop_ = -1, regionBottom_ = -1;  // -1: unknown
  int cursorVisible_ = -1;                  // -1: unknown
  // Where alternatives are weighed; kept to spare an allocation each time.
  std::string scratch_, tailScratch_, bridgeScratch_;
};

}  // namespace nimbrel
