// What the program says on standard error, made safe to show: a report
// names files, and a file's name (or TERM) may hold bytes that would drive
// the operator's terminal (ESC, BEL, a one-byte CSI) or that no terminal
// can show. Such bytes become visible escapes, one rule for every report.
#pragma once

#include <string>
#include <string_view>

namespace nimbrel {

// The text with every byte that is not printable shown as an escape:
// control characters as \e, \a, \b, \t, \n, \r or \xNN (DEL as \x7F),
// C1 control characters (U+0080 to U+009F) as \u0080 .. \u009F, a byte
// that starts no valid UTF-8 character as \xNN, and the backslash itself
// as \\, so every escape reads one way. Printable UTF-8 is kept as it is.
std::string VisibleText(std::string_view bytes);

}  // namespace nimbrel
