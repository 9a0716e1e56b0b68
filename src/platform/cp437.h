// Code page 437, the PC's character set, both ways.
//
// The console stores CP437 bytes; the terminal shows them as Unicode, and
// typed characters arrive as Unicode and are taken back to CP437.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nimbrel {

// The glyph the PC shows for a byte. Bytes 1..31 and 127 are the PC's
// pictures (smileys, card suits, arrows, the house), never control
// characters; byte 0 shows as a blank.
char32_t Cp437ToUnicode(std::uint8_t byte);

// The CP437 byte of a typed character, for characters 128 and up of the
// code page; false when the character has no such byte. ASCII is taken as
// it comes and never reaches this. The pictures of bytes 1..31 are not
// given back: typed or pasted, an arrow would arrive as a control key
// (← is Esc).
bool UnicodeToCp437(char32_t codePoint, std::uint8_t& byte);

// Appends a code point as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);
// The same into out, which has room for four bytes; gives how many it put.
std::size_t PutUtf8(char* out, char32_t codePoint);

// Reads the UTF-8 character at pos and moves pos past it. A byte that
// starts no valid character (a stray continuation, a cut or overlong
// sequence) gives false, and pos moves past that one byte.
bool NextUtf8(std::string_view text, std::size_t& pos, char32_t& codePoint);

}  // namespace nimbrel
