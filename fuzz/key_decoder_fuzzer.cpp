// The terminal key decoder. Any byte stream gives only key words the PC
// could give, however it is split into reads; nothing stays held after the
// quiet that ends an escape sequence. And the same input read as a run of
// keys that real terminals send (xterm, rxvt, the Linux console, UTF-8
// typing), with pauses only where a terminal may pause, decodes to exactly
// those keys: none lost, none invented.
#include <vector>

#include "fuzz_support.h"
#include "platform/keys.h"
#include "platform/terminal/key_decoder.h"

namespace nimbrel::fuzz {
namespace {

// A typed key brings a character and at most a main-block scan code; an
// extended key brings no character and a scan code the PC has (up to
// Alt+Tab, A5 hexadecimal).
bool ValidPcKey(std::uint16_t word) {
  if (KeyChar(word) != 0) return KeyScan(word) <= 0x39;
  return KeyScan(word) >= 1 && KeyScan(word) <= 0xA5;
}

std::vector<std::uint16_t> DecodeWhole(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.Feed(bytes);
  decoder.Timeout();
  FUZZ_CHECK(!decoder.Holding(), "bytes held after the quiet");
  std::vector<std::uint16_t> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

// Any bytes: valid words, and reads split anywhere (a burst cut by the
// terminal's write sizes, no pause between) decode the same.
void CheckAnyBytes(std::string_view bytes, std::uint8_t seed) {
  std::vector<std::uint16_t> whole = DecodeWhole(bytes);
  for (std::uint16_t word : whole) {
    FUZZ_CHECK(ValidPcKey(word), "key word %04x is no PC key", word);
  }
  KeyDecoder pieces;
  std::size_t step = 1 + seed % 7;
  for (std::size_t i = 0; i < bytes.size(); i += step) pieces.Feed(bytes.substr(i, step));
  pieces.Timeout();
  std::vector<std::uint16_t> split;
  while (pieces.HasKey()) split.push_back(pieces.TakeKey());
  FUZZ_CHECK(split == whole, "reads of %zu bytes decode differently", step);
}

struct Sent {
  std::string_view bytes;
  std::uint16_t word;  // 0: the terminal's character has no PC key
  bool typed;          // only the character matters
};

// What real terminals send for the keys the program uses, written out here
// from the terminals' own conventions.
constexpr Sent kSent[] = {
    {"\x1b[A", ExtendedKey(kScanUp), false},    {"\x1bOA", ExtendedKey(kScanUp), false},
    {"\x1b[B", ExtendedKey(kScanDown), false},  {"\x1bOB", ExtendedKey(kScanDown), false},
    {"\x1b[C", ExtendedKey(kScanRight), false}, {"\x1bOC", ExtendedKey(kScanRight), false},
    {"\x1b[D", ExtendedKey(kScanLeft), false},  {"\x1bOD", ExtendedKey(kScanLeft), false},
    {"\x1b[H", ExtendedKey(kScanHome), false},  {"\x1b[1~", ExtendedKey(kScanHome), false},
    {"\x1bOH", ExtendedKey(kScanHome), false},  {"\x1b[F", ExtendedKey(kScanEnd), false},
    {"\x1b[4~", ExtendedKey(kScanEnd), false},  {"\x1bOF", ExtendedKey(kScanEnd), false},
    {"\x1b[5~", ExtendedKey(kScanPgUp), false}, {"\x1b[6~", ExtendedKey(kScanPgDn), false},
    {"\x1b[2~", ExtendedKey(kScanIns), false},  {"\x1b[3~", ExtendedKey(kScanDel), false},
    {"\x1bOP", ExtendedKey(kScanF1), false},    {"\x1b[[A", ExtendedKey(kScanF1), false},
    {"\x1b[11~", ExtendedKey(kScanF1), false},  {"\x1b[15~", ExtendedKey(kScanF5), false},
    {"\x1b[[E", ExtendedKey(kScanF5), false},   {"\x1b[20~", ExtendedKey(kScanF9), false},
    {"\x1b[21~", ExtendedKey(kScanF10), false}, {"\x1b[1;2R", ExtendedKey(kScanShiftF3), false},
    {"\x1b[25~", ExtendedKey(kScanShiftF3), false},
    {"\x1b[1;5D", ExtendedKey(kScanCtrlLeft), false},
    {"\x1bOd", ExtendedKey(kScanCtrlLeft), false},
    {"\x1b[1;5C", ExtendedKey(kScanCtrlRight), false},
    {"\x1b[1;5H", ExtendedKey(kScanCtrlHome), false},
    {"\x1b[1;5F", ExtendedKey(kScanCtrlEnd), false},
    {"\x1b[6;5~", ExtendedKey(kScanCtrlPgDn), false},
    {"\x1b[5;5~", ExtendedKey(kScanCtrlPgUp), false},
    {"\x1b[1;3P", ExtendedKey(kScanAltF1), false},
    {"\x1b[1;3Q", ExtendedKey(kScanAltF2), false},
    {"\x1b[20;3~", ExtendedKey(kScanAltF9), false},
    {"\x1b[21;3~", ExtendedKey(kScanAltF10), false},
    {"\x1b\x37", ExtendedKey(kScanAlt7), false},
    {"\x1b\x30", ExtendedKey(kScanAlt0), false},
    {"\x1b\x7f", ExtendedKey(0x0E), false},  // Alt+Backspace
    {"\x7f", KeyWord(0x0E, kKeyBackspace), true},
    {"\x08", KeyWord(0x0E, kKeyBackspace), true},
    {"\r", KeyWord(0x1C, kKeyEnter), true},
    {"\x1bOM", KeyWord(0x1C, kKeyEnter), true},  // keypad Enter, application mode
    {"\t", KeyWord(0x0F, kKeyTab), true},
    {"\xc3\xa9", KeyWord(0, 130), true},          // é
    {"\xc3\x87", KeyWord(0, 128), true},          // Ç
    {"\xe2\x96\x91", KeyWord(0, 176), true},      // ░
    {"\xe2\x94\x80", KeyWord(0, 196), true},      // ─
    {"\xc2\xa0", KeyWord(0, 255), true},          // no-break space
    {"\xe2\x82\xac", 0, true},                    // € : no CP437 form, ignored
    {"\xf0\x9f\x98\x80", 0, true},                // an emoji: ignored
};
constexpr std::size_t kSentCount = sizeof kSent / sizeof kSent[0];

// The input as keys: two bytes each, the first choosing a key from the
// table, a printable character or a lone Esc, and whether a pause follows.
void CheckRealKeys(std::string_view input) {
  KeyDecoder decoder;
  std::vector<std::uint16_t> want;
  std::vector<bool> typed;
  for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
    auto kind = static_cast<std::uint8_t>(input[i]);
    auto value = static_cast<std::uint8_t>(input[i + 1]);
    bool pause = (kind & 1) != 0;
    switch ((kind >> 1) % 3) {
      case 0: {
        const Sent& s = kSent[value % kSentCount];
        decoder.Feed(s.bytes);
        if (s.word != 0) {
          want.push_back(s.word);
          typed.push_back(s.typed);
        }
        break;
      }
      case 1: {
        auto ch = static_cast<std::uint8_t>(0x20 + value % 95);
        decoder.Feed(ch);
        want.push_back(ch);
        typed.push_back(true);
        break;
      }
      default:
        // A lone Esc is only told from a sequence by the quiet after it.
        decoder.Feed(static_cast<std::uint8_t>(kKeyEsc));
        want.push_back(KeyWord(0x01, kKeyEsc));
        typed.push_back(true);
        pause = true;
        break;
    }
    if (pause) decoder.Timeout();
  }
  decoder.Timeout();
  std::vector<std::uint16_t> got;
  while (decoder.HasKey()) got.push_back(decoder.TakeKey());
  FUZZ_CHECK(got.size() == want.size(), "%zu keys sent, %zu decoded", want.size(), got.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    bool same = typed[k] ? KeyChar(got[k]) == KeyChar(want[k]) : got[k] == want[k];
    FUZZ_CHECK(same, "key %zu: sent %04x, decoded %04x", k, want[k], got[k]);
  }
}

}  // namespace
}  // namespace nimbrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbrel::fuzz;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckAnyBytes(bytes, size > 0 ? data[0] : 0);
  CheckRealKeys(bytes);
  return 0;
}
