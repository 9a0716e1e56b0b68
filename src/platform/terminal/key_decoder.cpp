#include "platform/terminal/key_decoder.h"

#include <utility>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/terminal/key_sequences.h"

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
      return Key(LinuxFunctionKey(f - 'A', alt), p + 2);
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
                        static_cast<char>(b), alt, word)) {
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
