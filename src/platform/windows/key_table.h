// The Windows console's key events -> PC BIOS key words.
//
// The console gives each key as an event: down or up, a repeat count, the
// virtual-key code, the PC keyboard's own scan code, the character the
// layout made of it, and the state of the modifier keys. The key word is
// what the PC's keyboard service gave for the same key: a character key
// gives its scan code and character, an extended key its scan code and 0.
// The extended keys' codes come from a table of keys by shift state, chosen
// by the modifiers held (Alt over Ctrl over Shift, as on the PC), never from
// the event's own scan code, which is the same for F1 and Alt+F1.
//
// Nothing here calls Windows: the events are plain data, so the table is
// tested on its own.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/terminal/key_decoder.h"

namespace nimbrel {

// The console's modifier state bits (dwControlKeyState).
inline constexpr std::uint32_t kRightAltPressed = 0x0001;
inline constexpr std::uint32_t kLeftAltPressed = 0x0002;
inline constexpr std::uint32_t kRightCtrlPressed = 0x0004;
inline constexpr std::uint32_t kLeftCtrlPressed = 0x0008;
inline constexpr std::uint32_t kShiftPressed = 0x0010;
inline constexpr std::uint32_t kNumLockOn = 0x0020;
// The key is one of the grey block's (arrows, Ins, Del, Home, End, PgUp,
// PgDn beside the letters), or the keypad's Enter or "/".
inline constexpr std::uint32_t kEnhancedKey = 0x0100;

// The virtual-key codes the table names.
inline constexpr std::uint16_t kVkBack = 0x08;
inline constexpr std::uint16_t kVkTab = 0x09;
inline constexpr std::uint16_t kVkClear = 0x0C;  // keypad 5 with Num Lock off
inline constexpr std::uint16_t kVkReturn = 0x0D;
inline constexpr std::uint16_t kVkShift = 0x10;
inline constexpr std::uint16_t kVkControl = 0x11;
inline constexpr std::uint16_t kVkMenu = 0x12;  // Alt
inline constexpr std::uint16_t kVkEscape = 0x1B;
inline constexpr std::uint16_t kVkPrior = 0x21;  // PgUp
inline constexpr std::uint16_t kVkNext = 0x22;   // PgDn
inline constexpr std::uint16_t kVkEnd = 0x23;
inline constexpr std::uint16_t kVkHome = 0x24;
inline constexpr std::uint16_t kVkLeft = 0x25;
inline constexpr std::uint16_t kVkUp = 0x26;
inline constexpr std::uint16_t kVkRight = 0x27;
inline constexpr std::uint16_t kVkDown = 0x28;
inline constexpr std::uint16_t kVkInsert = 0x2D;
inline constexpr std::uint16_t kVkDelete = 0x2E;
inline constexpr std::uint16_t kVkNumpad0 = 0x60;  // keypad digits with Num Lock on: 0x60..0x69
inline constexpr std::uint16_t kVkF1 = 0x70;       // F1..F12: 0x70..0x7B

struct ConsoleKeyEvent {
  bool down = true;
  std::uint16_t repeat = 1;
  std::uint16_t virtualKey = 0;
  std::uint16_t scan = 0;
  char16_t ch = 0;  // UTF-16, as the console gives it
  std::uint32_t state = 0;
};

// Which set of codes a key takes from the modifiers held.
enum class KeyShift { kPlain, kShift, kCtrl, kAlt };
KeyShift ShiftOf(std::uint32_t state);

// The key word of one key-down event, or 0 when the key gives the program
// no key (a modifier alone, a key the PC had no code for, a character with
// no CP437 byte). Alt with a character key gives the PC's Alt code (the
// key's scan code, the digit row's 120..131); Ctrl and Alt held together
// with a character (AltGr on European layouts) type the character.
std::uint16_t ConsoleKeyWord(const ConsoleKeyEvent& event);

// Whether the event is one of the keypad's digit keys, with Num Lock on
// (a digit) or off (its arrow or page key, outside the grey block).
int KeypadDigit(const ConsoleKeyEvent& event);

// Turns the console's events into keys, in order. Key-up events are
// ignored; a repeat count of n gives the key n times. Alt held while digits
// are typed on the keypad types the character of that number (mod 256)
// when Alt is let go, as the PC's keyboard did.
//
// Characters the console makes up with no key behind them (virtual-key
// code 0: what its VT input mode sends for keys and around a paste, and
// text put in by other programs) go through the terminal's key decoder,
// which knows xterm's key sequences and the bracketed paste: the pasted
// text comes as pasted keys, never as commands, whatever events carry it.
class ConsoleKeyReader {
 public:
  void Take(const ConsoleKeyEvent& event);
  bool HasKey() const { return !keys_.empty(); }
  // A typed key waits among the keys (not only the characters of a paste).
  bool HasTypedKey() const;
  DecodedKey TakeKey();
  // As the decoder's: how long to wait for more of a sequence, -1 for none.
  int QuietLimitMs() const { return decoder_.QuietLimitMs(); }
  void Timeout();

 private:
  void FeedDecoder(char16_t ch);
  void MoveDecoded();

  KeyDecoder decoder_;
  char16_t highSurrogate_ = 0;
  // Alt+keypad: the number typed so far, -1 when none is being typed.
  int altNumber_ = -1;
  std::deque<DecodedKey> keys_;
};

}  // namespace nimbrel
