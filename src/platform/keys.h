// PC keyboard codes: scan codes of the extended keys and the BIOS key word.
//
// A BIOS key word carries the scan code in its high byte and the character
// in its low byte; an extended key has character 0. The one-code read gives
// an extended key as 0 followed by its scan code.
#pragma once

#include <cstdint>

namespace nimbrel {

inline constexpr std::uint8_t kKeyEnter = 13;
inline constexpr std::uint8_t kKeyEsc = 27;
inline constexpr std::uint8_t kKeyBackspace = 8;
inline constexpr std::uint8_t kKeyTab = 9;

// Scan codes.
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
inline constexpr std::uint8_t kScanCtrlF1 = 94;   // Ctrl+F1..F10 are 94..103
inline constexpr std::uint8_t kScanAltF1 = 104;   // Alt+F1..F10 are 104..113
inline constexpr std::uint8_t kScanAltF2 = 105;
inline constexpr std::uint8_t kScanAltF9 = 112;
inline constexpr std::uint8_t kScanAltF10 = 113;
inline constexpr std::uint8_t kScanCtrlLeft = 115;
inline constexpr std::uint8_t kScanCtrlRight = 116;
inline constexpr std::uint8_t kScanCtrlEnd = 117;
inline constexpr std::uint8_t kScanCtrlPgDn = 118;
inline constexpr std::uint8_t kScanCtrlHome = 119;
inline constexpr std::uint8_t kScanAlt1 = 120;  // Alt+1..Alt+9 are 120..128, Alt+0 is 129
inline constexpr std::uint8_t kScanAlt7 = 126;
inline constexpr std::uint8_t kScanAlt0 = 129;
inline constexpr std::uint8_t kScanAltMinus = 130;
inline constexpr std::uint8_t kScanAltEquals = 131;
inline constexpr std::uint8_t kScanCtrlPgUp = 132;
inline constexpr std::uint8_t kScanF11 = 133;
inline constexpr std::uint8_t kScanF12 = 134;

constexpr std::uint16_t KeyWord(std::uint8_t scan, std::uint8_t ch) {
  return static_cast<std::uint16_t>((scan << 8) | ch);
}
constexpr std::uint16_t ExtendedKey(std::uint8_t scan) { return KeyWord(scan, 0); }
constexpr std::uint8_t KeyChar(std::uint16_t word) { return word & 0xFF; }
constexpr std::uint8_t KeyScan(std::uint16_t word) { return word >> 8; }

}  // namespace nimbrel
