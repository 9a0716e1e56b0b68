#include "screen/color_writer.h"

#include "platform/eight_bytes.h"
#include "platform/keys.h"

namespace nimbrel {
namespace {

constexpr char kBackQuote = '`';

// A back-quote code's digit: upper-case hexadecimal only; anything else,
// lower-case "a" to "f" included, reads as 0.
int CodeDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return 0;
}

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// A bar code's two characters as the board reads them, the way a standard
// integer conversion reads text: blanks first, an optional sign, then
// decimal digits or "$" and hexadecimal digits. Anything that is not such a
// number in full ("5 ", "XY", a sign alone) reads as 0.
int BarNumber(char first, char second) {
  // The two characters are read through this rather than from an array on
  // the stack, which would give the colour writer a checked stack frame to
  // set up and clear on every call.
  const auto s = [first, second](std::size_t k) { return k == 0 ? first : second; };
  std::size_t i = 0;
  while (i < 2 && s(i) == ' ') ++i;
  bool negative = false;
  if (i < 2 && (s(i) == '+' || s(i) == '-')) {
    negative = s(i) == '-';
    ++i;
  }
  int base = 10;
  if (i < 2 && s(i) == '$') {
    base = 16;
    ++i;
  }
  if (i == 2) return 0;
  int value = 0;
  for (; i < 2; ++i) {
    int digit = HexValue(s(i));
    if (digit < 0 || digit >= base) return 0;
    value = value * base + digit;
  }
  return negative ? -value : value;
}

// The introducers among eight characters, marked as EightBytesEqual marks.
constexpr std::uint64_t Introducers(std::uint64_t eight) {
  return EightBytesEqual(eight, kBackQuote) | EightBytesEqual(eight, '|');
}

// The place of the first introducer from `from` on, or the text's length.
// Eight characters a turn: every row drawn is looked through for its codes.
std::size_t NextIntroducer(std::string_view text, std::size_t from) {
  std::size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    const std::uint64_t marked = Introducers(EightBytes(text.data() + i));
    if (marked != 0) return i + static_cast<std::size_t>(FirstMarkedByte(marked));
  }
  while (i < text.size() && !IsColorIntroducer(text[i])) ++i;
  return i;
}

}  // namespace

void WriteColored(Console& console, std::string_view text) {
  // Characters ahead of the first code keep the colours already in force.
  int foreground = console.attr & 0x0F;
  bool blink = (console.attr & kAttrBlink) != 0;
  int background = (console.attr >> 4) & 7;

  const std::size_t length = text.size();
  for (std::size_t i = 0; i < length; ++i) {
    const char ch = text[i];
    if (IsColorIntroducer(ch)) {
      // A code cut short by the end of the text does nothing and shows
      // nothing.
      if (i + kColorCodeLength > length) return;
      if (ch == kBackQuote) {
        int b = CodeDigit(text[i + 1]);
        foreground = CodeDigit(text[i + 2]);
        blink = b > 7;
        background = b;
        ConsoleSetAttr(console, BackQuoteCodeAttr(text[i + 1], text[i + 2]));
      } else {
        int n = BarNumber(text[i + 1], text[i + 2]);
        if (n > 15) {
          background = n;
        } else {
          // A negative number would name no colour; its low four bits do.
          foreground = n & 15;
          blink = false;
        }
      }
      i += kColorCodeLength - 1;
      continue;
    }
    // The ordinary characters up to the next code share one attribute and
    // go out as one run.
    const std::size_t end = NextIntroducer(text, i + 1);
    ConsoleSetAttr(console, static_cast<std::uint8_t>(foreground | ((background & 7) << 4) |
                                                      (blink ? kAttrBlink : 0)));
    // Not substr: its checks would give the writer a stack frame to set up
    // on every call.
    ConsoleWrite(console, std::string_view(text.data() + i, end - i));
    i = end - 1;
  }
}

std::uint8_t BackQuoteCodeAttr(char background, char foreground) {
  const int b = CodeDigit(background);
  return static_cast<std::uint8_t>(CodeDigit(foreground) + 16 * (b % 8) + (b > 7 ? kAttrBlink : 0));
}

Text StripColorCodes(std::string_view text, std::size_t limit) {
  // Kept characters gather in a local buffer: appending byte by byte to the
  // result would reload its length at every step.
  char kept[Text::kCapacity];
  if (limit > Text::kCapacity) limit = Text::kCapacity;
  std::size_t count = 0;
  const std::size_t length = text.size();
  for (std::size_t i = 0; i < length && count < limit; ++i) {
    if (IsColorIntroducer(text[i])) {
      if (i + kColorCodeLength > length) break;
      i += kColorCodeLength - 1;
      continue;
    }
    kept[count++] = text[i];
  }
  return Text(std::string_view(kept, count));
}

std::int16_t ColorCodeWidth(std::string_view text) {
  int count = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8)
    count += MarkedBytes(Introducers(EightBytes(text.data() + i)));
  for (; i < text.size(); ++i) count += IsColorIntroducer(text[i]) ? 1 : 0;
  return static_cast<std::int16_t>(count * static_cast<int>(kColorCodeLength));
}

Text UpperText(std::string_view text) {
  Text result(text);
  char* bytes = result.Data();
  const std::size_t length = result.Length();
  // Without a branch per byte: the search folds every line it reads, and a
  // branch on each letter is mispredicted on real text.
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>(UpperCaseLetter(static_cast<std::uint8_t>(bytes[i])));
  }
  return result;
}

}  // namespace nimbrel
