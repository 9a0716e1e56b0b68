// The capabilities of the terminal on standard output, read from its
// terminfo entry and the tty's settings, and whether to ask the terminal
// itself about colours.
#pragma once

#include <string_view>

#include "platform/terminal/terminal_caps.h"

namespace nimbrel {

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
}  // namespace nimbrel
