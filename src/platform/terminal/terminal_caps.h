// What the terminal can do: the terminfo strings the frame writer sends,
// read once from the entry and padded, and the few facts about the
// terminal that terminfo does not hold (direct colour, a tunable bell).
//
// Rows and columns are 0-based, as terminfo counts them.
#pragma once

#include <string>

#include "platform/console.h"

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
  std::string cursorUp1;        // cuu1
  std::string cursorLeft1;      // cub1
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
  // What can paint the bottom-right cell of a terminal that wraps at once
  // there: a character inserted (ich1, or ich for n; insert mode, smir), or
  // auto margins turned off for it (rmam).
  std::string insertCharacter, insertCharacters, insertOn, autoMarginsOff;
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

}  // namespace nimbrel
