// The terminal key decoder. Any byte stream gives only key words the PC
// could give, however it is split into reads; nothing stays held after the
// quiet that ends an escape sequence. And the same input read as a run of
// keys that real terminals send (xterm, rxvt, the Linux console, UTF-8
// typing, bracketed pastes), with pauses only where a terminal may pause,
// decodes to exactly those keys: none lost, none invented, and a paste's
// characters never given as typed keys. The terminal's answers to the
// colour query, split anywhere and between any keys, are answers, whole,
// and never keys.
#include <algorithm>
#include <string>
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

// Every key the decoder holds, a paste's start as word 0.
std::vector<DecodedKey> TakeAll(KeyDecoder& decoder) {
  std::vector<DecodedKey> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

bool Same(const std::vector<DecodedKey>& a, const std::vector<DecodedKey>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](DecodedKey x, DecodedKey y) {
    return x.source == y.source && x.word == y.word;
  });
}

// Every answer the decoder holds, as its kind, known flag and text.
std::vector<std::string> TakeAnswers(KeyDecoder& decoder) {
  std::vector<std::string> answers;
  while (decoder.HasAnswer()) {
    const TerminalAnswer a = decoder.TakeAnswer();
    answers.push_back(std::to_string(a.kind) + (a.known ? "1" : "0") + a.text);
  }
  return answers;
}

std::vector<DecodedKey> DecodeWhole(std::string_view bytes, std::vector<std::string>& answers) {
  KeyDecoder decoder;
  decoder.Feed(bytes);
  decoder.Timeout();
  FUZZ_CHECK(!decoder.Holding(), "bytes held after the quiet");
  FUZZ_CHECK(decoder.QuietLimitMs() < 0, "still waiting after the quiet");
  answers = TakeAnswers(decoder);
  return TakeAll(decoder);
}

// Any bytes: valid words, and reads split anywhere (a burst cut by the
// terminal's write sizes, no pause between) decode the same.
void CheckAnyBytes(std::string_view bytes, std::uint8_t seed) {
  std::vector<std::string> answers;
  std::vector<DecodedKey> whole = DecodeWhole(bytes, answers);
  for (DecodedKey key : whole) {
    if (key.source == DecodedKey::kPasteStart) continue;
    FUZZ_CHECK(ValidPcKey(key.word), "key word %04x is no PC key", key.word);
    FUZZ_CHECK(key.source == DecodedKey::kTyped || IsPastedCharacter(KeyChar(key.word)),
               "pasted %04x is no printable character", key.word);
  }
  KeyDecoder pieces;
  std::size_t step = 1 + seed % 7;
  for (std::size_t i = 0; i < bytes.size(); i += step) pieces.Feed(bytes.substr(i, step));
  pieces.Timeout();
  FUZZ_CHECK(Same(TakeAll(pieces), whole), "reads of %zu bytes decode differently", step);
  FUZZ_CHECK(TakeAnswers(pieces) == answers, "reads of %zu bytes give other answers", step);
}

struct Sent {
  std::string_view bytes;
  std::uint16_t word;  // 0: the terminal's character has no PC key
  bool typed;          // only the character matters
};

// What real terminals send for the keys the program uses, written out here
// from the terminals' own conventions.
// clang-format off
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
    {"\x1b\x7f", ExtendedKey(kScanBackspace), false},  // Alt+Backspace
    {"\x7f", KeyWord(kScanBackspace, kKeyBackspace), true},
    {"\x08", KeyWord(kScanBackspace, kKeyBackspace), true},
    {"\r", KeyWord(kScanEnter, kKeyEnter), true},
    {"\x1bOM", KeyWord(kScanEnter, kKeyEnter), true},  // keypad Enter, application mode
    {"\t", KeyWord(kScanTab, kKeyTab), true},
    {"\xc3\xa9", KeyWord(0, 130), true},          // é
    {"\xc3\x87", KeyWord(0, 128), true},          // Ç
    {"\xe2\x96\x91", KeyWord(0, 176), true},      // ░
    {"\xe2\x94\x80", KeyWord(0, 196), true},      // ─
    {"\xc2\xa0", KeyWord(0, 255), true},          // no-break space
    {"\xe2\x82\xac", 0, true},                    // € : no CP437 form, ignored
    {"\xf0\x9f\x98\x80", 0, true},                // an emoji: ignored
};
// clang-format on
constexpr std::size_t kSentCount = sizeof kSent / sizeof kSent[0];

// What terminals answer to the colour query (xterm, libvterm, kitty-like
// forms, "not known", device attributes of several lengths).
constexpr std::string_view kAnswers[] = {
    "\x1bP1+r524742\x1b\\",
    "\x1bP0+r524742\x1b\\",
    "\x1bP1+r524742=38;436F=323536\x1b\\",
    "\x1bP1$r0;38:2::1:2:3m\x1b\\",
    "\x1bP1$r38:2:1:2:3m\x1b\\",
    "\x1bP0$r\x1b\\",
    "\x1b[?1;2c",
    "\x1b[?6c",
    "\x1b[?65;1;2;6;9;15;16;17;18;21;22;28;29c",
};
constexpr std::size_t kAnswerCount = sizeof kAnswers / sizeof kAnswers[0];

// The input as keys: two bytes each, the first choosing a key from the
// table, a printable character, a lone Esc or a paste of one key's bytes,
// and whether a pause follows.
void CheckRealKeys(std::string_view input) {
  KeyDecoder decoder;
  std::vector<std::uint16_t> want;
  std::vector<bool> typed;
  std::vector<bool> pasted;
  std::size_t answers = 0;
  for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
    auto kind = static_cast<std::uint8_t>(input[i]);
    auto value = static_cast<std::uint8_t>(input[i + 1]);
    bool pause = (kind & 1) != 0;
    switch ((kind >> 1) % 5) {
      case 4: {
        // An answer, in two reads cut anywhere; it comes in one burst.
        const std::string_view answer = kAnswers[value % kAnswerCount];
        const std::size_t cut = kind % answer.size();
        decoder.Feed(answer.substr(0, cut));
        decoder.Feed(answer.substr(cut));
        ++answers;
        break;
      }
      case 0: {
        const Sent& s = kSent[value % kSentCount];
        decoder.Feed(s.bytes);
        if (s.word != 0) {
          want.push_back(s.word);
          typed.push_back(s.typed);
          pasted.push_back(false);
        }
        break;
      }
      case 3: {
        // A paste gives the printable characters of what it holds, a
        // printable character to end it, split anywhere a read may end.
        const Sent& s = kSent[value % kSentCount];
        const auto ch = static_cast<std::uint8_t>(0x20 + value % 95);
        const std::string paste =
            "\x1b[200~" + std::string(s.bytes) + static_cast<char>(ch) + "\x1b[201~";
        const std::size_t cut = kind % paste.size();
        decoder.Feed(std::string_view(paste).substr(0, cut));
        decoder.Feed(std::string_view(paste).substr(cut));
        for (char b : s.bytes) {
          const auto u = static_cast<std::uint8_t>(b);
          if (u >= 0x20 && u < 0x7F) {
            want.push_back(u);
            typed.push_back(true);
            pasted.push_back(true);
          }
        }
        if (s.typed && s.word != 0 && IsPastedCharacter(KeyChar(s.word))) {
          want.push_back(s.word);  // a character the table gives as UTF-8
          typed.push_back(true);
          pasted.push_back(true);
        }
        want.push_back(ch);
        typed.push_back(true);
        pasted.push_back(true);
        break;
      }
      case 1: {
        auto ch = static_cast<std::uint8_t>(0x20 + value % 95);
        decoder.Feed(ch);
        want.push_back(ch);
        typed.push_back(true);
        pasted.push_back(false);
        break;
      }
      default:
        // A lone Esc is only told from a sequence by the quiet after it.
        decoder.Feed(static_cast<std::uint8_t>(kKeyEsc));
        want.push_back(KeyWord(kScanEsc, kKeyEsc));
        typed.push_back(true);
        pasted.push_back(false);
        pause = true;
        break;
    }
    if (pause) decoder.Timeout();
  }
  decoder.Timeout();
  const std::size_t answered = TakeAnswers(decoder).size();
  FUZZ_CHECK(answered == answers, "%zu answers sent, %zu taken", answers, answered);
  std::vector<DecodedKey> got;
  for (DecodedKey key : TakeAll(decoder)) {
    if (key.source != DecodedKey::kPasteStart) got.push_back(key);
  }
  FUZZ_CHECK(got.size() == want.size(), "%zu keys sent, %zu decoded", want.size(), got.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    const std::uint16_t word = got[k].word;
    bool same = typed[k] ? KeyChar(word) == KeyChar(want[k]) : word == want[k];
    FUZZ_CHECK(same, "key %zu: sent %04x, decoded %04x", k, want[k], word);
    FUZZ_CHECK((got[k].source == DecodedKey::kPasted) == pasted[k], "key %zu: pasted or not", k);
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
