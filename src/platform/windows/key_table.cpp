#include "platform/windows/key_table.h"

#include <string>

#include "platform/cp437.h"
#include "platform/keys.h"

namespace nimbrel {
namespace {

// The extended keys by shift state. Shift changes only the function keys,
// as on the PC.
struct KeyRow {
  std::uint16_t virtualKey;
  std::uint8_t plain, shift, ctrl, alt;
};
constexpr KeyRow FunctionKey(int n) {
  return {static_cast<std::uint16_t>(kVkF1 + n), static_cast<std::uint8_t>(kScanF1 + n),
          static_cast<std::uint8_t>(kScanShiftF1 + n), static_cast<std::uint8_t>(kScanCtrlF1 + n),
          static_cast<std::uint8_t>(kScanAltF1 + n)};
}
// clang-format off
constexpr KeyRow kExtendedKeys[] = {
    {kVkUp, kScanUp, kScanUp, kScanCtrlUp, kScanAltUp},
    {kVkDown, kScanDown, kScanDown, kScanCtrlDown, kScanAltDown},
    {kVkLeft, kScanLeft, kScanLeft, kScanCtrlLeft, kScanAltLeft},
    {kVkRight, kScanRight, kScanRight, kScanCtrlRight, kScanAltRight},
    {kVkHome, kScanHome, kScanHome, kScanCtrlHome, kScanAltHome},
    {kVkEnd, kScanEnd, kScanEnd, kScanCtrlEnd, kScanAltEnd},
    {kVkPrior, kScanPgUp, kScanPgUp, kScanCtrlPgUp, kScanAltPgUp},
    {kVkNext, kScanPgDn, kScanPgDn, kScanCtrlPgDn, kScanAltPgDn},
    {kVkInsert, kScanIns, kScanIns, kScanCtrlIns, kScanAltIns},
    {kVkDelete, kScanDel, kScanDel, kScanCtrlDel, kScanAltDel},
    FunctionKey(0), FunctionKey(1), FunctionKey(2), FunctionKey(3), FunctionKey(4),
    FunctionKey(5), FunctionKey(6), FunctionKey(7), FunctionKey(8), FunctionKey(9),
    {kVkF1 + 10, kScanF11, kScanShiftF11, kScanCtrlF11, kScanAltF11},
    {kVkF1 + 11, kScanF12, kScanShiftF12, kScanCtrlF12, kScanAltF12},
};
// clang-format on

// The keypad's keys outside the grey block, in the order of their digits
// 0..9, as they come with Num Lock off.
constexpr std::uint16_t kKeypadNavigation[10] = {kVkInsert, kVkEnd,   kVkDown, kVkNext, kVkLeft,
                                                 kVkClear,  kVkRight, kVkHome, kVkUp,   kVkPrior};

constexpr bool IsModifier(std::uint16_t vk) {
  return vk == kVkShift || vk == kVkControl || vk == kVkMenu || vk == 0x14 /* Caps Lock */ ||
         vk == 0x90 /* Num Lock */ || vk == 0x91 /* Scroll Lock */ ||
         (vk >= 0x5B && vk <= 0x5D) /* the Windows and menu keys */ ||
         (vk >= 0xA0 && vk <= 0xA5) /* left and right Shift, Ctrl, Alt */;
}

bool Alt(std::uint32_t state) { return (state & (kLeftAltPressed | kRightAltPressed)) != 0; }
bool Ctrl(std::uint32_t state) { return (state & (kLeftCtrlPressed | kRightCtrlPressed)) != 0; }

// The CP437 byte of a character the layout made, if it has one.
bool Cp437Of(char16_t ch, std::uint8_t& byte) {
  if (ch < 0x80) {
    byte = static_cast<std::uint8_t>(ch);
    return true;
  }
  return UnicodeToCp437(ch, byte);
}

}  // namespace

KeyShift ShiftOf(std::uint32_t state) {
  if (Alt(state)) return KeyShift::kAlt;
  if (Ctrl(state)) return KeyShift::kCtrl;
  if (state & kShiftPressed) return KeyShift::kShift;
  return KeyShift::kPlain;
}

int KeypadDigit(const ConsoleKeyEvent& event) {
  if (event.virtualKey >= kVkNumpad0 && event.virtualKey <= kVkNumpad0 + 9) {
    return event.virtualKey - kVkNumpad0;
  }
  if (event.state & kEnhancedKey) return -1;  // the grey block's key of the same name
  for (int digit = 0; digit < 10; ++digit) {
    if (kKeypadNavigation[digit] == event.virtualKey) return digit;
  }
  return -1;
}

std::uint16_t ConsoleKeyWord(const ConsoleKeyEvent& event) {
  const std::uint16_t vk = event.virtualKey;
  if (IsModifier(vk)) return 0;
  const KeyShift shift = ShiftOf(event.state);
  for (const KeyRow& row : kExtendedKeys) {
    if (row.virtualKey != vk) continue;
    // With Num Lock on, the keypad's digits come as digit keys; these are
    // its other keys (Num Lock off) or the grey block's: the same codes.
    switch (shift) {
      case KeyShift::kPlain: return ExtendedKey(row.plain);
      case KeyShift::kShift: return ExtendedKey(row.shift);
      case KeyShift::kCtrl: return ExtendedKey(row.ctrl);
      case KeyShift::kAlt: return ExtendedKey(row.alt);
    }
  }
  const auto scan = static_cast<std::uint8_t>(event.scan);
  const bool alt = Alt(event.state), ctrl = Ctrl(event.state);
  // The keys whose codes don't follow from their character.
  switch (vk) {
    case kVkEscape: return KeyWord(kScanEsc, kKeyEsc);
    case kVkBack: return alt ? ExtendedKey(kScanBackspace) : KeyWord(kScanBackspace, kKeyBackspace);
    case kVkTab:
      if (alt) return ExtendedKey(kScanAltTab);
      return (event.state & kShiftPressed) ? ExtendedKey(kScanTab) : KeyWord(kScanTab, kKeyTab);
    case kVkReturn:
      if (alt) return ExtendedKey(kScanEnter);
      return KeyWord(kScanEnter, ctrl ? static_cast<std::uint8_t>(10) : kKeyEnter);
    default: break;
  }
  const char16_t ch = event.ch;
  // Ctrl and Alt together with a character: AltGr, which European layouts
  // type characters with (Windows reports it as right Alt and left Ctrl).
  if (alt && !ctrl) {
    if (ch == ' ') return KeyWord(kScanSpace, ' ');  // the PC kept the blank
    // Alt with a character key: its scan code, the digit row's taking the
    // PC's own Alt codes. The key's place, not the layout's character,
    // decides, as on the PC.
    if (scan >= kScanDigit1 && scan <= kScanEquals) {
      return ExtendedKey(static_cast<std::uint8_t>(scan + (kScanAlt1 - kScanDigit1)));
    }
    if (ch != 0 && scan != 0) return ExtendedKey(scan);
    return 0;
  }
  std::uint8_t byte;
  if (ch == 0 || !Cp437Of(ch, byte)) return 0;
  // A picture glyph of bytes 1..31 typed on some layout would act as a
  // control key; the Ctrl+letter codes come with Ctrl held.
  if (byte < 32 && !ctrl) return 0;
  return KeyWord(scan, byte);
}

void ConsoleKeyReader::Take(const ConsoleKeyEvent& event) {
  // A key of its own (no character) ends a half-read sequence: what is
  // held comes first, as it came first.
  if (event.down && event.virtualKey != 0 && event.ch == 0 && !IsModifier(event.virtualKey) &&
      decoder_.Holding() && !decoder_.InPaste()) {
    Timeout();
  }
  // Made-up characters, and everything while a paste is open or a
  // sequence is half-read: the decoder's.
  if (event.virtualKey == 0 || decoder_.InPaste() || decoder_.Holding()) {
    if (event.down && event.ch != 0) {
      for (int i = 0; i < (event.repeat == 0 ? 1 : event.repeat); ++i) FeedDecoder(event.ch);
      MoveDecoded();
      return;
    }
    if (event.virtualKey == 0) return;
  }
  if (event.virtualKey == kVkMenu && !event.down) {
    // Alt let go after digits on the keypad: the character of that number,
    // the number's own byte, as on the PC (the console's character with
    // the event is of the system's OEM code page, which need not be 437).
    // Only where the digits came past unseen is the console's character
    // taken, as its CP437 byte.
    const int number = altNumber_;
    altNumber_ = -1;
    std::uint8_t byte = 0;
    if (number >= 0) {
      byte = static_cast<std::uint8_t>(number & 0xFF);
    } else if (event.ch == 0 || !Cp437Of(event.ch, byte)) {
      byte = 0;
    }
    if (byte != 0) keys_.push_back({DecodedKey::kTyped, KeyWord(0, byte)});
    return;
  }
  if (!event.down) return;
  const int digit = KeypadDigit(event);
  if (digit >= 0 && Alt(event.state) && !Ctrl(event.state)) {
    for (int i = 0; i < (event.repeat == 0 ? 1 : event.repeat); ++i) {
      altNumber_ = ((altNumber_ < 0 ? 0 : altNumber_) * 10 + digit) % 1000;
    }
    return;
  }
  const std::uint16_t word = ConsoleKeyWord(event);
  if (word == 0) return;
  for (int i = 0; i < (event.repeat == 0 ? 1 : event.repeat); ++i) {
    keys_.push_back({DecodedKey::kTyped, word});
  }
}

bool ConsoleKeyReader::HasTypedKey() const {
  for (const DecodedKey& key : keys_) {
    if (key.source == DecodedKey::kTyped) return true;
  }
  return false;
}

DecodedKey ConsoleKeyReader::TakeKey() {
  const DecodedKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void ConsoleKeyReader::Timeout() {
  decoder_.Timeout();
  MoveDecoded();
}

// UTF-16 to the UTF-8 the decoder reads; a surrogate pair is joined first.
void ConsoleKeyReader::FeedDecoder(char16_t ch) {
  char32_t cp = ch;
  if (ch >= 0xD800 && ch <= 0xDBFF) {
    highSurrogate_ = ch;
    return;
  }
  if (ch >= 0xDC00 && ch <= 0xDFFF) {
    if (highSurrogate_ == 0) return;
    cp = 0x10000 + ((static_cast<char32_t>(highSurrogate_) - 0xD800) << 10) + (ch - 0xDC00);
  }
  highSurrogate_ = 0;
  std::string bytes;
  AppendUtf8(bytes, cp);
  decoder_.Feed(bytes);
}

void ConsoleKeyReader::MoveDecoded() {
  while (decoder_.HasKey()) keys_.push_back(decoder_.TakeKey());
}

}  // namespace nimbrel
