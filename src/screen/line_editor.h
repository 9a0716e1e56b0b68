// The single-line field editor.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "platform/short_string.h"

namespace nimbrel {

inline constexpr int kFullLineHertz = 5000;
inline constexpr int kFullLineMilliseconds = 10;

// Edits text in a one-row field at (column, row), absolute and 1-based, of
// the given width and attribute, never letting it grow past maxLength.
// Gives false, drawing nothing and leaving text untouched, when the field
// does not fit the screen; true when the edit ended with Enter. A paste is
// typed as its printable characters, so it never ends the edit.
bool EditLine(Pc& pc, Text& text, std::uint8_t column, std::uint8_t row, std::uint8_t width,
              std::uint8_t attr, std::uint8_t maxLength);
std::uint16_t ReadBiosKey(Pc& pc);
void Beep(Pc& pc, int hertz, int milliseconds);

}  // namespace nimbrel
