// PC text attributes as terminal colours.
//
// An attribute byte holds the foreground in bits 0..3, the background in
// bits 4..6 and blink in bit 7. The PC numbers its colours blue-first
// (1 blue, 4 red); ANSI numbers them red-first, hence the table.
#pragma once

#include <cstdint>

namespace nimbrel {

struct TerminalStyle {
  int foreground;  // ANSI colour number: 0..7, or 8..15 on a 16-colour terminal
  int background;  // ANSI colour number 0..7
  bool bold;       // stands in for a bright foreground on an 8-colour terminal
  bool blink;
  friend bool operator==(const TerminalStyle&, const TerminalStyle&) = default;
};

// The style for an attribute on a terminal with this many colours (8, 16,
// 256...). Attribute 07 is ANSI 7 on ANSI 0: an explicit light grey on
// black, never the terminal's default colours.
TerminalStyle AttributeStyle(std::uint8_t attr, int terminalColors);

}  // namespace nimbrel
