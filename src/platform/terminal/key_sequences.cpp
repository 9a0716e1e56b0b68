#include "platform/terminal/key_sequences.h"

#include "platform/keys.h"

namespace nimbrel {
namespace {

// Scan codes of the US keyboard for the printable ASCII characters, 0x20..0x7E.
constexpr std::uint8_t kAsciiScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

// The extended keys the terminal sends as sequences, and their BIOS scan
// codes alone and with each modifier. Shift changes only the function keys;
// when several modifiers are held, Alt wins over Ctrl over Shift, as on the PC.
// clang-format off
enum KeyId {
  kUp, kDown, kRight, kLeft, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
};
// clang-format on
struct ScanRow {
  std::uint8_t plain, shift, ctrl, alt;
};
// F1..F10, counted from 0, run on in steps of one in each of the four sets.
constexpr ScanRow FunctionKeyRow(int n) {
  return {static_cast<std::uint8_t>(kScanF1 + n), static_cast<std::uint8_t>(kScanShiftF1 + n),
          static_cast<std::uint8_t>(kScanCtrlF1 + n), static_cast<std::uint8_t>(kScanAltF1 + n)};
}
// clang-format off
constexpr ScanRow kScans[] = {
    {kScanUp, kScanUp, kScanCtrlUp, kScanAltUp},
    {kScanDown, kScanDown, kScanCtrlDown, kScanAltDown},
    {kScanRight, kScanRight, kScanCtrlRight, kScanAltRight},
    {kScanLeft, kScanLeft, kScanCtrlLeft, kScanAltLeft},
    {kScanHome, kScanHome, kScanCtrlHome, kScanAltHome},
    {kScanEnd, kScanEnd, kScanCtrlEnd, kScanAltEnd},
    {kScanPgUp, kScanPgUp, kScanCtrlPgUp, kScanAltPgUp},
    {kScanPgDn, kScanPgDn, kScanCtrlPgDn, kScanAltPgDn},
    {kScanIns, kScanIns, kScanCtrlIns, kScanAltIns},
    {kScanDel, kScanDel, kScanCtrlDel, kScanAltDel},
    FunctionKeyRow(0), FunctionKeyRow(1), FunctionKeyRow(2), FunctionKeyRow(3),
    FunctionKeyRow(4), FunctionKeyRow(5), FunctionKeyRow(6), FunctionKeyRow(7),
    FunctionKeyRow(8), FunctionKeyRow(9),
    {kScanF11, kScanShiftF11, kScanCtrlF11, kScanAltF11},
    {kScanF12, kScanShiftF12, kScanCtrlF12, kScanAltF12},
};
// clang-format on
static_assert(sizeof kScans / sizeof kScans[0] == kF12 + 1, "one row for each KeyId");

// Modifier bits as xterm encodes them (its parameter is 1 + these bits).
constexpr int kModShift = 1;
constexpr int kModAlt = 2;
constexpr int kModCtrl = 4;

std::uint16_t ScanWord(KeyId key, int mods) {
  const ScanRow& row = kScans[key];
  if (mods & kModAlt) return ExtendedKey(row.alt);
  if (mods & kModCtrl) return ExtendedKey(row.ctrl);
  if (mods & kModShift) return ExtendedKey(row.shift);
  return ExtendedKey(row.plain);
}

// Sequences ending in a letter: ESC [ <final> or ESC O <final>, the number
// (if any) being 1 and a modifier following it.
struct LetterKey {
  char final;
  KeyId key;
  int mods;
};
// clang-format off
constexpr LetterKey kLetterKeys[] = {
    {'A', kUp, 0},   {'B', kDown, 0}, {'C', kRight, 0}, {'D', kLeft, 0},
    {'H', kHome, 0}, {'F', kEnd, 0},
    {'P', kF1, 0},   {'Q', kF2, 0},   {'R', kF3, 0},    {'S', kF4, 0},  // xterm F1-F4
    // rxvt: Shift+arrows as ESC [ a..d, Ctrl+arrows as ESC O a..d
    {'a', kUp, kModShift}, {'b', kDown, kModShift}, {'c', kRight, kModShift},
    {'d', kLeft, kModShift},
};
// clang-format on
constexpr LetterKey kRxvtCtrlArrows[] = {
    {'a', kUp, kModCtrl},
    {'b', kDown, kModCtrl},
    {'c', kRight, kModCtrl},
    {'d', kLeft, kModCtrl},
};

// Sequences ending in "~" (or rxvt's "^" for Ctrl, "$" for Shift, "@" for
// both): ESC [ <number> ~.
struct NumberKey {
  int number;
  KeyId key;
  int mods;
};
// clang-format off
constexpr NumberKey kNumberKeys[] = {
    {1, kHome, 0},  // Linux console, rxvt, xterm with the VT220 keyboard
    {2, kIns, 0},   {3, kDel, 0},
    {4, kEnd, 0},   // Linux console
    {5, kPgUp, 0},  {6, kPgDn, 0},
    {7, kHome, 0},  {8, kEnd, 0},  // rxvt
    {11, kF1, 0},   {12, kF2, 0},  {13, kF3, 0}, {14, kF4, 0}, {15, kF5, 0},  // rxvt, old xterm
    {17, kF6, 0},   {18, kF7, 0},  {19, kF8, 0}, {20, kF9, 0}, {21, kF10, 0},
    {23, kF11, 0},  {24, kF12, 0},
    // rxvt and the Linux console number Shift+F3..F10 on from F13.
    {25, kF3, kModShift}, {26, kF4, kModShift}, {28, kF5, kModShift},
    {29, kF6, kModShift}, {31, kF7, kModShift}, {32, kF8, kModShift},
    {33, kF9, kModShift}, {34, kF10, kModShift},
};
// clang-format on

// Application keypad (ESC O <final>) keys that stand for characters.
struct KeypadChar {
  char final;
  char ch;
};
constexpr KeypadChar kKeypadChars[] = {
    {'M', '\r'}, {'j', '*'}, {'k', '+'}, {'m', '-'}, {'n', '.'}, {'o', '/'},
    {'X', '='},  {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'},
    {'u', '5'},  {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'},
};

int ModsFromParameter(int parameter) { return parameter >= 2 ? (parameter - 1) & 7 : 0; }

}  // namespace

std::uint8_t AsciiScan(std::uint8_t ch) { return kAsciiScan[ch - 0x20]; }

std::uint16_t TypedWord(std::uint8_t ch) { return KeyWord(AsciiScan(ch), ch); }

std::uint16_t LinuxFunctionKey(int n, bool alt) {
  return ScanWord(static_cast<KeyId>(kF1 + n), alt ? kModAlt : 0);
}

bool LookUpSequence(char introducer, std::string_view params, char final, bool alt,
                    std::uint16_t& word) {
  const int extraMods = alt ? kModAlt : 0;
  // Parameters: numbers separated by ';' (anything else is not a key).
  int numbers[4] = {0, 0, 0, 0};
  int count = 0;
  if (!params.empty()) {
    count = 1;
    for (char c : params) {
      if (c == ';') {
        if (++count > 4) return false;
      } else if (c >= '0' && c <= '9') {
        int& n = numbers[count - 1];
        if (n > 1000) return false;
        n = n * 10 + (c - '0');
      } else {
        return false;
      }
    }
  }
  if (count > 2) return false;
  if (introducer == 'O') {
    // xterm's application cursor and F1-F4 keys; some terminals put the
    // modifier straight after the O (ESC O 5 P).
    const int mods = extraMods | ModsFromParameter(count == 0 ? 0 : numbers[count - 1]);
    for (const KeypadChar& k : kKeypadChars) {
      if (k.final == final && count == 0) {
        word = k.ch == '\r' ? KeyWord(kScanEnter, kKeyEnter)
                            : TypedWord(static_cast<std::uint8_t>(k.ch));
        return true;
      }
    }
    for (const LetterKey& k : kRxvtCtrlArrows) {
      if (k.final == final && count == 0) {
        word = ScanWord(k.key, k.mods | extraMods);
        return true;
      }
    }
    for (const LetterKey& k : kLetterKeys) {
      if (k.final == final && k.mods == 0) {
        word = ScanWord(k.key, mods);
        return true;
      }
    }
    return false;
  }
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    if (count == 0) return false;
    int mods = extraMods | (count == 2 ? ModsFromParameter(numbers[1]) : 0);
    if (final == '^') mods |= kModCtrl;   // rxvt
    if (final == '$') mods |= kModShift;  // rxvt
    if (final == '@') mods |= kModCtrl | kModShift;
    for (const NumberKey& k : kNumberKeys) {
      if (k.number == numbers[0]) {
        word = ScanWord(k.key, mods | k.mods);
        return true;
      }
    }
    return false;
  }
  // ESC [ A, or xterm's ESC [ 1 ; 5 D with the modifier second.
  if (count >= 1 && numbers[0] != 1) return false;
  const int mods = extraMods | (count == 2 ? ModsFromParameter(numbers[1]) : 0);
  for (const LetterKey& k : kLetterKeys) {
    if (k.final == final) {
      if (k.mods != 0 && count != 0) return false;
      word = ScanWord(k.key, mods | k.mods);
      return true;
    }
  }
  return false;
}

}  // namespace nimbrel
