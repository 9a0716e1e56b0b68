// What the Windows console's VT mode (Windows 10 and later: the console
// host and Windows Terminal) does, as the frame writer's capabilities: a
// fixed set in place of a terminfo entry, for a console that has none.
//
// The console erases in the current background, wraps late at the last
// column (with DISABLE_NEWLINE_AUTO_RETURN) and takes 24-bit colour, so the
// PC's sixteen colours go out as their exact RGB values. It has its own
// screen (the alternate buffer) and a scroll region with SU and SD. A line
// feed is kept out of the set: its meaning depends on the output mode.
#pragma once

#include "platform/terminal/terminal_caps.h"

namespace nimbrel {

// The capabilities for a console window of that size. Plain data, the
// same on any system: the terminal tests replay what the frame writer
// makes of them.
TerminalCaps ConsoleVtCaps(int rows, int columns);

}  // namespace nimbrel
