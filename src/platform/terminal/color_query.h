// Asking the terminal whether it shows direct colour, and reading its
// answer (ColorQueryWanted, on POSIX, says when to ask).
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal/key_decoder.h"

namespace nimbrel {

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
