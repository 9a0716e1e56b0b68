// The console's text as plain UTF-8 lines, for what stays on the terminal
// after the program ends.
#pragma once

#include <string>

#include "platform/console.h"

namespace nimbrel {

// One screen row (1-based) as UTF-8, every byte as its CP437 glyph (so no
// control character ever leaves), trailing blanks trimmed.
std::string ConsoleRowUtf8(const Console& console, int row);

// What the PC left on its screen when a program ended, as text lines each
// ending in "\n": the rows from the top down to the row above the cursor,
// and the cursor's row too when it holds text.
std::string ConsoleLeftoverText(const Console& console);

}  // namespace nimbrel
