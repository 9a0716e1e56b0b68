// The colour-code writer and the filters that share its code syntax.
//
// A colour code is three characters: "`" with a background and a foreground
// hexadecimal digit (acts at once), or "|" with two characters read as one
// number (acts at the next ordinary character).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "platform/short_string.h"

namespace nimbrel {

// A colour code: its introducer and the two characters behind it.
inline constexpr std::size_t kColorCodeLength = 3;
constexpr bool IsColorIntroducer(char ch) { return ch == '`' || ch == '|'; }

// Writes text at the cursor in the current window, acting on its colour
// codes; leaves the attribute as last applied. Writes no line end.
void WriteColored(Console& console, std::string_view text);
// Whether text is one back-quote code and nothing else.
constexpr bool IsBackQuoteCode(std::string_view text) {
  return text.size() == kColorCodeLength && text[0] == '`';
}
// The attribute a back-quote code with these two digits selects. It sets
// every colour at once: written on its own, the code leaves the colour
// writer as it leaves it anywhere in a longer text.
std::uint8_t BackQuoteCodeAttr(char background, char foreground);
// The text without its colour codes; at most `limit` characters of it are
// kept, and the walk stops there.
Text StripColorCodes(std::string_view text, std::size_t limit = Text::kCapacity);
// Three times the number of "`" and "|" characters in text.
std::int16_t ColorCodeWidth(std::string_view text);
Text UpperText(std::string_view text);

}  // namespace nimbrel
