/*
 * Fills a capability set with fixed VT escape sequences and flags; only the window size comes from
 * the caller. Strings with parameters are written in terminfo's % language and must be expanded
 * before they are sent.
 */
#include "platform/terminal/console_vt_caps.h"

namespace nimbrel {

// Each string moved in whole: g++ 12 warns falsely of an overlap where a
// short literal is copied over an empty string.
TerminalCaps ConsoleVtCaps(int rows, int columns) {
  TerminalCaps caps;
  // %i adds one to both parameters, as rows and columns are 0-based here and 1-based on the
  // terminal: row 4, column 9 becomes ESC[5;10H.
  caps.cursorAddress = std::string("\x1b[%i%p1%d;%p2%dH");
  caps.columnAddress = std::string("\x1b[%i%p1%dG");
  caps.rowAddress = std::string("\x1b[%i%p1%dd");
  caps.cursorRight = std::string("\x1b[%p1%dC");
  caps.cursorRight1 = std::string("\x1b[C");
  caps.cursorDown1 = std::string("\x1b[B");
  caps.carriageReturn = std::string("\r");
  caps.clearScreen = std::string("\x1b[H\x1b[2J");
  caps.clearToEol = std::string("\x1b[K");
  caps.resetAttributes = std::string("\x1b[0m");
  // Colours below 8 are put after a 3, the others, less 8, after a 9: 3 gives ESC[33m and 12 gives
  // ESC[94m.
  caps.setForeground = std::string("\x1b[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m");
  caps.setBackground = std::string("\x1b[%?%p1%{8}%<%t4%p1%d%e10%p1%{8}%-%d%;m");
  caps.bold = std::string("\x1b[1m");
  caps.blink = std::string("\x1b[5m");
  caps.reverse = std::string("\x1b[7m");
  caps.scrollRegion = std::string("\x1b[%i%p1%d;%p2%dr");
  caps.scrollUp = std::string("\x1b[%p1%dS");
  caps.scrollDown = std::string("\x1b[%p1%dT");
  caps.cursorHidden = std::string("\x1b[?25l");
  caps.cursorNormal = std::string("\x1b[?25h");
  caps.audibleBell = std::string("\a");
  caps.enterScreen = std::string("\x1b[?1049h");
  caps.exitScreen = std::string("\x1b[?1049l");
  caps.autoMarginsOn = std::string("\x1b[?7h");
  caps.colors = 16;
  caps.directColor = true;
  caps.backColorErase = true;
  caps.autoMargins = true;
  caps.lateWrap = true;
  caps.termRows = rows;
  caps.termColumns = columns;
  return caps;
}

}  // namespace nimbrel
