// What the terminal can do: the terminfo strings the frame writer sends,
// read once from the entry and padded, and the few facts about the
// terminal that terminfo does not hold (direct colour, a tunable bell).
//
// Rows and columns are 0-based, as terminfo counts them.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/terminal/key_decoder.h"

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
// terminal lacks. The ones used as they stand are padded already; the
// parameterised ones are padded as they are expanded (see CapTable).
struct TerminalCaps {
  std::string cursorAddress;    // cup
  std::string columnAddress;    // hpa
  std::string rowAddress;       // vpa
  std::string cursorRight;      // cuf (n columns)
  std::string cursorRight1;     // cuf1
  std::string cursorDown1;      // cud1
  std::string carriageReturn;   // cr
  std::string clearScreen;      // clear
  std::string clearToEol;       // el
  std::string resetAttributes;  // sgr0
  std::string setForeground;    // setaf
  std::string setBackground;    // setab
  std::string bold, blink, reverse;
  std::string scrollRegion;  // csr
  std::string scrollUp;      // indn (n rows)
  std::string scrollDown;    // rin (n rows)
  std::string scrollUp1;     // ind, at the region's bottom row
  std::string scrollDown1;   // ri, at the region's top row
  std::string cursorHidden;  // civis
  std::string cursorNormal;  // cnorm
  std::string audibleBell;   // bel
  // Taking the terminal and giving it back: the program's own screen
  // (smcup, rmcup), the line-drawing set made available (enacs), insert
  // mode off (rmir), auto margins on (smam), the keypad's ordinary keys
  // (rmkx), which the key decoder reads.
  std::string enterScreen, exitScreen;
  std::string enableCharset, insertOff, autoMarginsOn, keypadLocal;
  Padding padding;
  int colors = 0;               // 0: no colours, reverse and bold stand in
  bool backColorErase = false;  // bce: erases fill with the pen's background
  bool autoMargins = false;     // am
  bool lateWrap = false;        // xenl: the last column does not wrap at once
  // The 16 PC colours go out as their exact RGB values ("ESC [ 38 ; 2 ; r ;
  // g ; b m"), not as the terminal's 16 theme colours.
  bool directColor = false;
  // The Linux console sets its bell's pitch and length by escape sequence.
  bool tunableBell = false;
  // The terminal's size; terminfo's own is the size of a window that was,
  // so the backend sets it from the terminal itself.
  int termRows = kScreenRows;
  int termColumns = kScreenColumns;
};

// The capabilities of the current terminfo entry (TerminfoLoad). Direct
// colour is taken where the entry has colours and either the RGB
// capability or COLORTERM (colorTerm) says "truecolor" or "24bit"; the
// tunable bell where TERM (term) is the Linux console's. Padding and the
// line feed's use as a step down follow the settings of standard output.
TerminalCaps CurrentTerminalCaps(std::string_view term = {}, std::string_view colorTerm = {});

// The colour mode, in this order: direct colour where COLORTERM or the
// entry says so (CurrentTerminalCaps); else, on a terminal that may have
// it, the terminal's own answer to ColorQuery(); else the entry's colours.
//
// Whether to ask: only where the entry has colours, neither COLORTERM nor
// the entry settles direct colour, and TERM is not the Linux console
// (whose palette is the PC's already, and which answers no such query).
// A terminal without colours is never asked: what it does with a query it
// does not know is its own affair.
bool ColorQueryWanted(std::string_view term, std::string_view colorTerm);
// What asks: XTGETTCAP for "RGB"; an RGB foreground set, then DECRQSS of
// the SGR, then the pen reset (resetAttributes: the entry's sgr0); last
// the primary device attributes, which every terminal answers, after all
// else, so its answer ends the wait.
std::string ColorQuery(std::string_view resetAttributes);
// Whether an answer says the terminal shows direct colour: XTGETTCAP knows
// RGB, or DECRQSS gives back the RGB foreground as set (a terminal that
// keeps only 256 colours gives back another).
bool ShowsDirectColor(const TerminalAnswer& answer);

}  // namespace nimbrel
