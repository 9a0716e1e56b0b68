#include "platform/terminal/attribute_colors.h"

namespace nimbrel {
namespace {

// PC colour 0..7 -> ANSI colour: black, blue, green, cyan, red, magenta,
// brown (ANSI yellow), light grey (ANSI white).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

TerminalStyle AttributeStyle(std::uint8_t attr, int terminalColors) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  const bool bright = (fg & 0x08) != 0;
  // Bold stands in for the bright colours on a terminal of 8.
  const bool realBright = terminalColors >= 16;
  TerminalStyle style{};
  style.foreground = kPcToAnsi[fg & 0x07] + (bright && realBright ? 8 : 0);
  style.background = kPcToAnsi[bg];
  style.bold = bright && !realBright;
  style.blink = (attr & 0x80) != 0;
  return style;
}

}  // namespace nimbrel
