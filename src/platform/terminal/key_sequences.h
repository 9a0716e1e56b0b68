// The keys a terminal's sequences stand for, as PC key words: the US
// keyboard's scan codes for the printable characters, and the sequences
// xterm (normal and application cursor keys, its ";modifier" forms), rxvt
// and the Linux console send for the extended keys. When several modifiers
// are held, Alt wins over Ctrl over Shift, as on the PC; Shift changes only
// the function keys.
#pragma once

#include <cstdint>
#include <string_view>

namespace nimbrel {

// The US keyboard's scan code for a printable ASCII character (0x20..0x7E).
std::uint8_t AsciiScan(std::uint8_t ch);
// The key word of that character typed.
std::uint16_t TypedWord(std::uint8_t ch);
// The Linux console's F1..F5 (n from 0), alone or with Alt.
std::uint16_t LinuxFunctionKey(int n, bool alt);
// A complete ESC [ ... or ESC O ... sequence (introducer '[' or 'O', its
// parameter bytes, its final byte; alt: an extra ESC came first): its key,
// if it is one.
bool LookUpSequence(char introducer, std::string_view params, char final, bool alt,
                    std::uint16_t& word);

}  // namespace nimbrel
