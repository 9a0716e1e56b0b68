#include "platform/terminal/key_decoder.h"

#include <utility>

#include "platform/cp437.h"
#include "platform/keys.h"

namespace nimbrel {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
// Longest escape sequence held before it is given up as garbage.
constexpr std::size_t kHeldLimit = 32;
// Longest answer of the terminal: xterm's device attributes alone run to
// some 40 bytes; the answers to the colour queries are shorter.
constexpr std::size_t kAnswerLimit = 256;

// What a terminal in bracketed-paste mode sends around a paste.
constexpr std::string_view kPasteStartMarker = "\x1b[200~";
constexpr std::string_view kPasteEndMarker = "\x1b[201~";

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

constexpr std::uint8_t AsciiScan(std::uint8_t ch) { return kAsciiScan[ch - 0x20]; }
constexpr std::uint16_t TypedWord(std::uint8_t ch) { return KeyWord(AsciiScan(ch), ch); }

KeyDecodeStep Key(std::uint16_t word, std::size_t consumed) {
  return {KeyDecodeStep::kKey, word, consumed};
}
KeyDecodeStep Drop(std::size_t consumed) { return {KeyDecodeStep::kDrop, 0, consumed}; }
KeyDecodeStep Incomplete() { return {KeyDecodeStep::kIncomplete, 0, 0}; }
KeyDecodeStep Answer(std::size_t consumed) { return {KeyDecodeStep::kAnswer, 0, consumed}; }

// A byte below 0x80 typed alone.
KeyDecodeStep AsciiStep(std::uint8_t b) {
  switch (b) {
    case 0: return Drop(1);  // Ctrl+Space and line noise: no PC key
    case 8:
    case 127: return Key(KeyWord(kScanBackspace, kKeyBackspace), 1);  // Backspace sends either
    case 9: return Key(KeyWord(kScanTab, kKeyTab), 1);
    case 10: return Key(KeyWord(kScanEnter, 10), 1);  // Ctrl+Enter
    case 13: return Key(KeyWord(kScanEnter, kKeyEnter), 1);
    case 27: return Key(KeyWord(kScanEsc, kKeyEsc), 1);
    case 28: return Key(KeyWord(AsciiScan('\\'), 28), 1);
    case 29: return Key(KeyWord(AsciiScan(']'), 29), 1);
    case 30: return Key(KeyWord(AsciiScan('6'), 30), 1);
    case 31: return Key(KeyWord(AsciiScan('-'), 31), 1);
    default: break;
  }
  if (b < 27) return Key(KeyWord(AsciiScan('a' + b - 1), b), 1);  // Ctrl+letter
  return Key(TypedWord(b), 1);
}

bool IsContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// A UTF-8 character at the front: its CP437 byte as a typed key, or dropped.
KeyDecodeStep Utf8Step(std::string_view bytes, bool final) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  std::size_t length;
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return Drop(1);  // a stray continuation byte or a lead that never starts a character
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return final ? Drop(i) : Incomplete();
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (!IsContinuation(b)) return Drop(i);
    cp = (cp << 6) | (b & 0x3F);
  }
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  const bool invalid = (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF;
  std::uint8_t byte;
  if (overlong || invalid || !UnicodeToCp437(cp, byte)) return Drop(length);
  return Key(KeyWord(0, byte), length);
}

// Alt held with a key that sends one byte: the key's scan code and no
// character, the digit row taking the PC's Alt+1..Alt+= codes (120..131).
KeyDecodeStep AltStep(std::uint8_t b) {
  switch (b) {
    case 8:
    case 127: return Key(ExtendedKey(kScanBackspace), 2);  // Alt+Backspace
    case 9: return Key(ExtendedKey(kScanAltTab), 2);
    case 13: return Key(ExtendedKey(kScanEnter), 2);    // Alt+Enter
    case ' ': return Key(KeyWord(kScanSpace, ' '), 2);  // the PC keeps the blank
    default: break;
  }
  if (b < 0x20 || b > 0x7E) return Drop(2);
  std::uint8_t scan = AsciiScan(b);
  if (scan >= kScanDigit1 && scan <= kScanEquals) {
    scan = static_cast<std::uint8_t>(scan + (kScanAlt1 - kScanDigit1));
  }
  return Key(ExtendedKey(scan), 2);
}

int ModsFromParameter(int parameter) { return parameter >= 2 ? (parameter - 1) & 7 : 0; }

// A complete ESC [ ... or ESC O ... sequence: its key, if it is one.
bool LookUpSequence(char introducer, std::string_view params, char final, int extraMods,
                    std::uint16_t& word) {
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

bool IsFinal(std::uint8_t b) { return (b >= 0x40 && b <= 0x7E) || b == '$'; }

// "[?" parameters "c" (from the introducer on): the device attributes.
bool IsAttributesAnswer(std::string_view sequence) {
  return sequence.size() >= 3 && sequence[0] == '[' && sequence[1] == '?' && sequence.back() == 'c';
}

// An escape sequence starting at bytes[start] with its introducer ('[' or
// 'O'); alt is set when an extra ESC came first (rxvt's Alt+key).
KeyDecodeStep SequenceStep(std::string_view bytes, std::size_t start, bool alt, bool final) {
  const char introducer = bytes[start];
  std::size_t p = start + 1;
  auto held = [&]() {
    // Not complete yet: wait, or when nothing more comes, an ESC ESC pair
    // gives its first Esc and ESC [ / ESC O alone are Alt+[ / Alt+O.
    if (!final) return Incomplete();
    if (alt) return Key(KeyWord(kScanEsc, kKeyEsc), 1);
    if (p == start + 1) return AltStep(static_cast<std::uint8_t>(introducer));
    return Drop(bytes.size());
  };
  if (p == bytes.size()) return held();
  // Linux console: F1..F5 as ESC [ [ A..E.
  if (introducer == '[' && bytes[p] == '[') {
    if (p + 1 == bytes.size()) return final ? Drop(bytes.size()) : Incomplete();
    const auto f = static_cast<std::uint8_t>(bytes[p + 1]);
    if (f >= 'A' && f <= 'E') {
      return Key(ScanWord(static_cast<KeyId>(kF1 + (f - 'A')), alt ? kModAlt : 0), p + 2);
    }
    return IsFinal(f) ? Drop(p + 2) : Drop(p + 1);
  }
  const std::size_t paramsStart = p;
  while (p < bytes.size()) {
    const auto b = static_cast<std::uint8_t>(bytes[p]);
    if (b >= 0x30 && b <= 0x3F) {
      ++p;
      continue;
    }
    if (!IsFinal(b)) return Drop(p);  // not a key; the stray byte starts afresh
    if (IsAttributesAnswer(bytes.substr(start, p + 1 - start))) {
      if (alt) return Key(KeyWord(kScanEsc, kKeyEsc), 1);  // an Esc typed just before
      return Answer(p + 1);
    }
    if (bytes.substr(start, p + 1 - start) == kPasteStartMarker.substr(1)) {
      // An Esc typed just before a paste is a key of its own.
      if (alt) return Key(KeyWord(kScanEsc, kKeyEsc), 1);
      return {KeyDecodeStep::kPasteStart, 0, p + 1};
    }
    std::uint16_t word;
    if (!LookUpSequence(introducer, bytes.substr(paramsStart, p - paramsStart),
                        static_cast<char>(b), alt ? kModAlt : 0, word)) {
      return Drop(p + 1);
    }
    return Key(word, p + 1);
  }
  const bool answer = introducer == '[' && paramsStart < bytes.size() && bytes[paramsStart] == '?';
  if (bytes.size() >= (answer ? kAnswerLimit : kHeldLimit)) return Drop(bytes.size());
  return held();
}

// ESC P, a digit, '+' or '$', 'r', printable text, ESC \: the terminal's
// answer to XTGETTCAP or DECRQSS, taken whole. Anything else after ESC P
// makes it Alt+P, and what follows starts afresh; an answer broken by a
// control byte is dropped up to that byte, which starts afresh.
KeyDecodeStep DeviceStringStep(std::string_view bytes, bool final) {
  auto fits = [](std::size_t at, char b) {
    switch (at) {
      case 2: return b >= '0' && b <= '9';
      case 3: return b == '+' || b == '$';
      default: return b == 'r';
    }
  };
  for (std::size_t at = 2; at < 5; ++at) {
    if (at == bytes.size()) return final ? AltStep('P') : Incomplete();
    if (!fits(at, bytes[at])) return AltStep('P');
  }
  for (std::size_t p = 5; p < bytes.size(); ++p) {
    const auto b = static_cast<std::uint8_t>(bytes[p]);
    if (b == kEsc) {
      if (p + 1 == bytes.size()) break;
      return bytes[p + 1] == '\\' ? Answer(p + 2) : Drop(p);
    }
    if (b < 0x20 || b > 0x7E) return Drop(p);
  }
  if (final || bytes.size() >= kAnswerLimit) return Drop(bytes.size());
  return Incomplete();
}

}  // namespace

KeyDecodeStep DecodeKeyStep(std::string_view bytes, bool final) {
  const auto b0 = static_cast<std::uint8_t>(bytes[0]);
  if (b0 >= 0x80) return Utf8Step(bytes, final);
  if (b0 != kEsc) return AsciiStep(b0);
  if (bytes.size() == 1) return final ? AsciiStep(kEsc) : Incomplete();
  const auto b1 = static_cast<std::uint8_t>(bytes[1]);
  if (b1 == kEsc) {
    // rxvt sends Alt+arrow as ESC ESC [ A; anything else after ESC ESC
    // means the first Esc was a key of its own.
    if (bytes.size() == 2) return final ? AsciiStep(kEsc) : Incomplete();
    const auto b2 = static_cast<std::uint8_t>(bytes[2]);
    if (b2 == '[' || b2 == 'O') return SequenceStep(bytes, 2, true, final);
    return AsciiStep(kEsc);
  }
  if (b1 == '[' || b1 == 'O') return SequenceStep(bytes, 1, false, final);
  if (b1 == 'P') return DeviceStringStep(bytes, final);
  if (b1 >= 0x80) {
    // Alt with a non-ASCII character: no PC key; take the whole character.
    KeyDecodeStep inner = Utf8Step(bytes.substr(1), final);
    if (inner.kind == KeyDecodeStep::kIncomplete) return inner;
    return Drop(1 + inner.consumed);
  }
  return AltStep(b1);
}

KeyDecodeStep DecodePastedStep(std::string_view bytes, bool final) {
  const auto b0 = static_cast<std::uint8_t>(bytes[0]);
  if (b0 == kEsc) {
    if (bytes.starts_with(kPasteEndMarker)) {
      return {KeyDecodeStep::kPasteEnd, 0, kPasteEndMarker.size()};
    }
    // Any other Esc in the text is a control character: dropped alone, and
    // what follows it is text.
    const bool markerBegun = kPasteEndMarker.starts_with(bytes);
    return markerBegun && !final ? Incomplete() : Drop(1);
  }
  if (b0 >= 0x80) {
    KeyDecodeStep step = Utf8Step(bytes, final);
    if (step.kind == KeyDecodeStep::kKey && !IsPastedCharacter(KeyChar(step.word))) {
      step = Drop(step.consumed);  // a glyph sharing a control code: it would act as one
    }
    return step;
  }
  if (b0 < 0x20 || b0 == 0x7F) return Drop(1);
  return Key(TypedWord(b0), 1);
}

void KeyDecoder::Feed(std::uint8_t byte) {
  held_ += static_cast<char>(byte);
  Drain(false);
}

void KeyDecoder::Feed(std::string_view bytes) {
  for (char c : bytes) Feed(static_cast<std::uint8_t>(c));
}

int KeyDecoder::QuietLimitMs() const {
  if (inPaste_) return kPasteTimeoutMs;
  return held_.empty() ? -1 : kEscapeTimeoutMs;
}

void KeyDecoder::Timeout() {
  Drain(true);
  inPaste_ = false;
}

TerminalAnswer AnswerFrom(std::string_view sequence) {
  if (sequence.size() >= 7 && sequence[1] == 'P') {
    return {sequence[3] == '+' ? TerminalAnswer::kCapability : TerminalAnswer::kStatus,
            sequence[2] == '1', std::string(sequence.substr(5, sequence.size() - 7))};
  }
  // ESC [ ? Pt c
  const std::size_t length = sequence.size() >= 4 ? sequence.size() - 4 : 0;
  return {TerminalAnswer::kAttributes, true, std::string(sequence.substr(3, length))};
}

TerminalAnswer KeyDecoder::TakeAnswer() {
  TerminalAnswer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

bool KeyDecoder::HasTypedKey() const {
  for (const DecodedKey& key : keys_) {
    if (key.source == DecodedKey::kTyped) return true;
  }
  return false;
}

DecodedKey KeyDecoder::TakeKey() {
  DecodedKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Drain(bool final) {
  while (!held_.empty()) {
    const KeyDecodeStep step =
        inPaste_ ? DecodePastedStep(held_, final) : DecodeKeyStep(held_, final);
    switch (step.kind) {
      case KeyDecodeStep::kIncomplete: return;
      case KeyDecodeStep::kKey:
        keys_.push_back({inPaste_ ? DecodedKey::kPasted : DecodedKey::kTyped, step.word});
        break;
      case KeyDecodeStep::kPasteStart:
        inPaste_ = true;
        keys_.push_back({DecodedKey::kPasteStart, 0});
        break;
      case KeyDecodeStep::kPasteEnd: inPaste_ = false; break;
      case KeyDecodeStep::kAnswer:
        answers_.push_back(AnswerFrom(std::string_view(held_).substr(0, step.consumed)));
        break;
      case KeyDecodeStep::kDrop: break;
    }
    held_.erase(0, step.consumed);
  }
}

}  // namespace nimbrel
