// PC keyboard codes: the scan codes, the BIOS key word, the letter fold.
//
// A BIOS key word carries the scan code in its high byte and the character
// in its low byte; an extended key has character 0. The one-code read gives
// an extended key as 0 followed by its scan code. Every key and code the
// program names is named here; the key decoder's tables and the command
// loop's dispatch use these names.
#pragma once

#include <cstdint>

namespace nimbrel {

inline constexpr std::uint8_t kKeyEnter = 13;
inline constexpr std::uint8_t kKeyEsc = 27;
inline constexpr std::uint8_t kKeyBackspace = 8;
inline constexpr std::uint8_t kKeyTab = 9;

// Scan codes of the keys that also bring a character.
inline constexpr std::uint8_t kScanEsc = 1;
inline constexpr std::uint8_t kScanDigit1 = 2;  // the digit row, 1..9, 0, -, = are 2..13
inline constexpr std::uint8_t kScanEquals = 13;
inline constexpr std::uint8_t kScanBackspace = 14;
inline constexpr std::uint8_t kScanTab = 15;
inline constexpr std::uint8_t kScanEnter = 28;
inline constexpr std::uint8_t kScanSpace = 57;

// Scan codes of the extended keys.
inline constexpr std::uint8_t kScanF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t kScanF5 = 63;
inline constexpr std::uint8_t kScanF9 = 67;
inline constexpr std::uint8_t kScanF10 = 68;
inline constexpr std::uint8_t kScanHome = 71;
inline constexpr std::uint8_t kScanUp = 72;
inline constexpr std::uint8_t kScanPgUp = 73;
inline constexpr std::uint8_t kScanLeft = 75;
inline constexpr std::uint8_t kScanRight = 77;
inline constexpr std::uint8_t kScanEnd = 79;
inline constexpr std::uint8_t kScanDown = 80;
inline constexpr std::uint8_t kScanPgDn = 81;
inline constexpr std::uint8_t kScanIns = 82;
inline constexpr std::uint8_t kScanDel = 83;
inline constexpr std::uint8_t kScanShiftF1 = 84;  // Shift+F1..F10 are 84..93
inline constexpr std::uint8_t kScanShiftF3 = 86;
inline constexpr std::uint8_t kScanCtrlF1 = 94;  // Ctrl+F1..F10 are 94..103
inline constexpr std::uint8_t kScanAltF1 = 104;  // Alt+F1..F10 are 104..113
inline constexpr std::uint8_t kScanAltF2 = 105;
inline constexpr std::uint8_t kScanAltF9 = 112;
inline constexpr std::uint8_t kScanAltF10 = 113;
inline constexpr std::uint8_t kScanCtrlLeft = 115;
inline constexpr std::uint8_t kScanCtrlRight = 116;
inline constexpr std::uint8_t kScanCtrlEnd = 117;
inline constexpr std::uint8_t kScanCtrlPgDn = 118;
inline constexpr std::uint8_t kScanCtrlHome = 119;
// Alt+1..Alt+9 are 120..128, Alt+0 is 129, Alt+- and Alt+= 130 and 131.
inline constexpr std::uint8_t kScanAlt1 = 120;
inline constexpr std::uint8_t kScanAlt7 = 126;
inline constexpr std::uint8_t kScanAlt0 = 129;
inline constexpr std::uint8_t kScanCtrlPgUp = 132;
inline constexpr std::uint8_t kScanF11 = 133;
inline constexpr std::uint8_t kScanF12 = 134;
inline constexpr std::uint8_t kScanShiftF11 = 135;
inline constexpr std::uint8_t kScanShiftF12 = 136;
inline constexpr std::uint8_t kScanCtrlF11 = 137;
inline constexpr std::uint8_t kScanCtrlF12 = 138;
inline constexpr std::uint8_t kScanAltF11 = 139;
inline constexpr std::uint8_t kScanAltF12 = 140;
inline constexpr std::uint8_t kScanCtrlUp = 141;
inline constexpr std::uint8_t kScanCtrlDown = 145;
inline constexpr std::uint8_t kScanCtrlIns = 146;
inline constexpr std::uint8_t kScanCtrlDel = 147;
inline constexpr std::uint8_t kScanAltHome = 151;
inline constexpr std::uint8_t kScanAltUp = 152;
inline constexpr std::uint8_t kScanAltPgUp = 153;
inline constexpr std::uint8_t kScanAltLeft = 155;
inline constexpr std::uint8_t kScanAltRight = 157;
inline constexpr std::uint8_t kScanAltEnd = 159;
inline constexpr std::uint8_t kScanAltDown = 160;
inline constexpr std::uint8_t kScanAltPgDn = 161;
inline constexpr std::uint8_t kScanAltIns = 162;
inline constexpr std::uint8_t kScanAltDel = 163;
inline constexpr std::uint8_t kScanAltTab = 165;

constexpr std::uint16_t KeyWord(std::uint8_t scan, std::uint8_t ch) {
  return static_cast<std::uint16_t>((scan << 8) | ch);
}
constexpr std::uint16_t ExtendedKey(std::uint8_t scan) { return KeyWord(scan, 0); }
constexpr std::uint8_t KeyChar(std::uint16_t word) { return word & 0xFF; }
constexpr std::uint8_t KeyScan(std::uint16_t word) { return word >> 8; }

// "a" to "z" folded to upper case; every other code, those above 127
// included, unchanged. The command loop and the search's questions fold
// scan codes with it too.
constexpr std::uint8_t UpperCaseLetter(std::uint8_t code) {
  return static_cast<std::uint8_t>(code - 'a') < 26 ? static_cast<std::uint8_t>(code - ('a' - 'A'))
                                                    : code;
}

// Whether a character of pasted text is typed: control characters (line
// ends, tabs, Esc, and the CP437 glyphs that share their codes) are not.
constexpr bool IsPastedCharacter(std::uint8_t ch) { return ch >= 32; }

}  // namespace nimbrel
