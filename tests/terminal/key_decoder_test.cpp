/*
 * Checks how raw terminal input bytes become 16-bit key words, and what is dropped on the way.
 * Bytes go in through Feed, whole or one at a time, finished keys queue up, and HasKey and TakeKey
 * drain them in order. Timeout stands for silence on the line: it settles input that is still
 * ambiguous, such as a lone Esc, so the helpers call it after the last byte and before draining.
 * Two helpers render the result as hex text, one with the words alone and one that also marks
 * typed and pasted keys. The later tests drive a decoder directly to look at its state between
 * bytes.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"

namespace nimbrel {
namespace {

// Feeds bytes, then tells the decoder nothing more came, and gives every key.
std::vector<std::uint16_t> Decode(std::string_view bytes) {
  // A new decoder for each call, so nothing held from one table row can leak into the next.
  KeyDecoder decoder;
  decoder.Feed(bytes);
  // Without this a trailing Esc would still be held and the "lone Esc" row would give no key.
  decoder.Timeout();
  std::vector<std::uint16_t> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey().word);
  return keys;
}

// Comparing this text instead of the vectors makes a failed row print readable hex. A word has at
// most four hex digits, so with the space and the terminator each piece takes 6 of the 16 bytes.
std::string Show(const std::vector<std::uint16_t>& keys) {
  std::string out;
  char buffer[16];
  for (std::uint16_t k : keys) {
    std::snprintf(buffer, sizeof buffer, "%04X ", k);
    out += buffer;
  }
  return out;
}

// Keeps the tables short for keys that are expected as a scan code with no character, such as
// arrows and Alt combinations.
constexpr std::uint16_t X(std::uint8_t scan) { return ExtendedKey(scan); }

// One table row. The bytes are a std::string so that a row can hold a NUL when its length is
// given, and an empty key list means the input must give nothing.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::uint16_t> keys;
};

TEST(KeyDecoder, TerminalFormsBecomeBiosKeyWords) {
  // A typed key's word has the scan code in the high byte and the character in the low one: "a" is
  // 0x1E61, scan 0x1E and ASCII 0x61. UTF-8 characters carry no scan code, so e acute is 0x0082.
  // In xterm's forms the modifier parameter is 1 plus a mask of Shift 1, Alt 2 and Ctrl 4; 6 is
  // therefore Ctrl+Shift, where Ctrl wins. Digits after Esc are spelled \x37 because a plain 7
  // would be read as part of the \x1b escape.
  const Case cases[] = {
      // typed characters keep the US keyboard's scan codes
      {"letters", "aZ?", {0x1E61, 0x2C5A, 0x353F}},
      {"Enter", "\r", {0x1C0D}},
      {"Tab", "\t", {0x0F09}},
      {"Backspace as DEL", "\x7f", {0x0E08}},
      {"Backspace as BS", "\x08", {0x0E08}},
      {"Ctrl+A", "\x01", {0x1E01}},
      {"lone Esc", "\x1b", {0x011B}},
      // xterm, normal and application cursor keys
      {"Up", "\x1b[A", {X(kScanUp)}},
      {"Down", "\x1b[B", {X(kScanDown)}},
      {"Right", "\x1bOC", {X(kScanRight)}},
      {"Left", "\x1bOD", {X(kScanLeft)}},
      {"Home", "\x1b[H", {X(kScanHome)}},
      {"End app", "\x1bOF", {X(kScanEnd)}},
      {"PgUp", "\x1b[5~", {X(kScanPgUp)}},
      {"PgDn", "\x1b[6~", {X(kScanPgDn)}},
      {"Ins", "\x1b[2~", {X(kScanIns)}},
      {"Del", "\x1b[3~", {X(kScanDel)}},
      {"F1", "\x1bOP", {X(kScanF1)}},
      {"F4", "\x1bOS", {X(kScanF1 + 3)}},
      {"F5", "\x1b[15~", {X(kScanF5)}},
      {"F10", "\x1b[21~", {X(kScanF10)}},
      {"F11", "\x1b[23~", {X(kScanF11)}},
      {"F12", "\x1b[24~", {X(kScanF12)}},
      // xterm modifier forms
      {"Shift+F3", "\x1b[1;2R", {X(kScanShiftF3)}},
      {"Shift+F3 tilde-less app", "\x1bO2R", {X(kScanShiftF3)}},
      {"Ctrl+Left", "\x1b[1;5D", {X(kScanCtrlLeft)}},
      {"Ctrl+Right", "\x1b[1;5C", {X(kScanCtrlRight)}},
      {"Ctrl+Home", "\x1b[1;5H", {X(kScanCtrlHome)}},
      {"Ctrl+End", "\x1b[1;5F", {X(kScanCtrlEnd)}},
      {"Ctrl+PgUp", "\x1b[5;5~", {X(kScanCtrlPgUp)}},
      {"Ctrl+PgDn", "\x1b[6;5~", {X(kScanCtrlPgDn)}},
      {"Alt+F1", "\x1b[1;3P", {X(kScanAltF1)}},
      {"Alt+F2", "\x1b[1;3Q", {X(kScanAltF2)}},
      {"Alt+F9", "\x1b[20;3~", {X(kScanAltF9)}},
      {"Alt+F10", "\x1b[21;3~", {X(kScanAltF10)}},
      {"Alt+PgDn", "\x1b[6;3~", {X(kScanAltPgDn)}},
      {"Ctrl+Shift+Left takes Ctrl", "\x1b[1;6D", {X(kScanCtrlLeft)}},
      {"Shift+Up is Up", "\x1b[1;2A", {X(kScanUp)}},
      // Linux console
      {"linux F1", "\x1b[[A", {X(kScanF1)}},
      {"linux F5", "\x1b[[E", {X(kScanF5)}},
      {"linux Home", "\x1b[1~", {X(kScanHome)}},
      {"linux End", "\x1b[4~", {X(kScanEnd)}},
      {"linux Shift+F3", "\x1b[25~", {X(kScanShiftF3)}},
      // rxvt
      {"rxvt Home", "\x1b[7~", {X(kScanHome)}},
      {"rxvt End", "\x1b[8~", {X(kScanEnd)}},
      {"rxvt F1", "\x1b[11~", {X(kScanF1)}},
      {"rxvt Ctrl+Left", "\x1bOd", {X(kScanCtrlLeft)}},
      {"rxvt Ctrl+PgUp", "\x1b[5^", {X(kScanCtrlPgUp)}},
      {"rxvt Ctrl+End", "\x1b[8^", {X(kScanCtrlEnd)}},
      {"rxvt Alt+Up", "\x1b\x1b[A", {X(kScanAltUp)}},
      // Alt as Esc then the key
      {"Alt+7", "\x1b\x37", {X(kScanAlt7)}},
      {"Alt+1", "\x1b\x31", {X(kScanAlt1)}},
      {"Alt+0", "\x1b\x30", {X(kScanAlt0)}},
      {"Alt+h", "\x1bh", {X(0x23)}},
      {"Alt+H", "\x1bH", {X(0x23)}},
      {"Alt+x", "\x1bx", {X(0x2D)}},
      {"Alt+] has scan 27", "\x1b]", {X(27)}},
      {"Alt+Backspace", "\x1b\x7f", {X(0x0E)}},
      // keypad in application mode
      {"keypad Enter", "\x1bOM", {0x1C0D}},
      {"keypad 7", "\x1bOw", {0x0837}},
      // UTF-8 typed characters as their CP437 byte
      {"e acute", "\xc3\xa9", {0x0082}},
      {"box line", "\xe2\x94\x80", {0x00C4}},
      {"no CP437 form", "\xe2\x82\xac", {}},
      {"emoji", "\xf0\x9f\x98\x80", {}},
      {"arrow picture is no Esc", "\xe2\x86\x90", {}},
      // Esc twice is two Escs
      {"Esc Esc", "\x1b\x1b", {0x011B, 0x011B}},
      {"ESC [ alone is Alt+[", "\x1b[", {X(0x1A)}},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys)) << c.name;
}

// Most rows end in a good key, to show that the decoder drops just the bad part. A control byte or
// an Esc that breaks a sequence still counts itself: "\x1b[1;\rq" gives Enter and q. The overlong
// forms would decode to "/" if their length went unchecked. Literals such as "\x80" "a" are split
// because the hex escape would otherwise swallow the a.
TEST(KeyDecoder, GarbageIsDroppedAndTheNextKeyKept) {
  // clang-format off
  const Case cases[] = {
      {"unknown CSI", "\x1b[99~a", {0x1E61}},
      {"cursor report", "\x1b[12;40Rb", {0x3062}},
      {"focus event", "\x1b[Ia", {0x1E61}},
      {"too many params", "\x1b[1;2;3;4;5Aa", {0x1E61}},
      {"stray continuation", "\x80" "a", {0x1E61}},
      {"bad lead", "\xff" "a", {0x1E61}},
      {"cut UTF-8 then ASCII", "\xc3" "a", {0x1E61}},
      {"cut UTF-8 then Esc seq", "\xe2\x94\x1b[A", {X(kScanUp)}},
      {"overlong", "\xc0\xaf" "a", {0x1E61}},
      {"overlong 3", "\xe0\x80\xaf" "a", {0x1E61}},
      {"surrogate", "\xed\xa0\x80" "a", {0x1E61}},
      {"Esc seq broken by control", "\x1b[1;\rq", {0x1C0D, 0x1071}},
      {"Esc seq broken by Esc", "\x1b[5\x1b[6~", {X(kScanPgDn)}},
      {"linux form unknown", "\x1b[[Za", {0x1E61}},
      {"Alt with UTF-8", "\x1b\xc3\xa9" "a", {0x1E61}},
      {"Ctrl+Space", std::string("\0a", 2), {0x1E61}},
      {"unfinished sequence at timeout", "\x1b[1;5", {}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys)) << c.name;
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceUntilTimeout) {
  KeyDecoder decoder;
  // Byte by byte, a sequence gives nothing until it is complete.
  for (char c : std::string("\x1b[1;5")) {
    decoder.Feed(static_cast<std::uint8_t>(c));
    EXPECT_FALSE(decoder.HasKey());
    EXPECT_TRUE(decoder.Holding());
  }
  // The final byte completes Esc [ 1 ; 5 D, which is Ctrl+Left, with no timeout needed.
  decoder.Feed('D');
  // ASSERT rather than EXPECT, so that TakeKey is not reached when there is no key.
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey().word, X(kScanCtrlLeft));
  EXPECT_FALSE(decoder.Holding());

  // Esc waits; a timeout makes it a key, and a later "y" is a letter.
  decoder.Feed(0x1b);
  EXPECT_FALSE(decoder.HasKey());
  decoder.Timeout();
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey().word, 0x011B);
  // Had the Esc still been held, this would have come out as Alt+Y.
  decoder.Feed('y');
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey().word, 0x1579);

  // A UTF-8 character split across reads.
  decoder.Feed(0xc3);
  EXPECT_FALSE(decoder.HasKey());
  // C3 BC is U+00FC, which is byte 0x81 in CP437.
  decoder.Feed(0xbc);
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey().word, 0x0081);

  // A timeout with nothing held changes nothing.
  decoder.Timeout();
  EXPECT_FALSE(decoder.HasKey());
}

// Pastes: each read fed as it came, then a timeout. Keys show as "T" typed,
// "P" pasted, "[" for the start of a paste.
std::string DecodeReads(const std::vector<std::string>& reads) {
  // One decoder takes all the reads, with no timeout between them, so a marker or character cut at
  // a read's end must be carried over to the next.
  KeyDecoder decoder;
  for (const std::string& r : reads) decoder.Feed(r);
  decoder.Timeout();
  std::string out;
  char buffer[16];
  while (decoder.HasKey()) {
    const DecodedKey key = decoder.TakeKey();
    // Only the source matters for a paste's start, so no word is printed.
    if (key.source == DecodedKey::kPasteStart) {
      out += "[ ";
      continue;
    }
    std::snprintf(buffer, sizeof buffer, "%c%04X ", key.source == DecodedKey::kPasted ? 'P' : 'T',
                  key.word);
    out += buffer;
  }
  return out;
}

// The end of a paste shows only in the next key being typed again. Inside one, Esc is dropped and
// the rest of a sequence stays as text: Esc [ A gives "[" and "A", P1A5B P1E41. The row with a NUL
// passes its length, 6 + 9 + 6 = 21 bytes, since the literal would otherwise stop at the NUL and
// lose the end marker; changing that text means recounting.
TEST(KeyDecoder, BracketedPastesGiveOnlyTheirPrintableCharacters) {
  const struct {
    const char* name;
    std::vector<std::string> reads;
    std::string keys;
  } cases[] = {
      {"text, then a typed key", {"\x1b[200~aZ\x1b[201~q"}, "[ P1E61 P2C5A T1071 "},
      {"line ends, tab and controls dropped",
       {std::string("\x1b[200~a\r\nb\tc\x7f\x08\0\x1b[201~", 21)},
       "[ P1E61 P3062 P2E63 "},
      {"UTF-8 as CP437, no CP437 form dropped",
       {"\x1b[200~\xc3\xa9\xe2\x94\x80\xe2\x82\xac\x1b[201~"},
       "[ P0082 P00C4 "},
      {"glyph of a control code dropped", {"\x1b[200~\xe2\x97\x98x\x1b[201~"}, "[ P2D78 "},
      {"Esc sequences inside are text",
       {"\x1b[200~\x1b[A\x1b[3~\x1b\x1b[201~"},
       "[ P1A5B P1E41 P1A5B P0433 P297E "},
      {"start marker inside is text",
       {"\x1b[200~\x1b[200~\x1b[201~"},
       "[ P1A5B P0332 P0B30 P0B30 P297E "},
      {"markers split across reads",
       {"\x1b[2", "00~a", "\xc3", "\xa9\x1b", "[20", "1", "~q"},
       "[ P1E61 P0082 T1071 "},
      {"Esc just before a paste is a key", {"\x1b\x1b[200~x\x1b[201~"}, "T011B [ P2D78 "},
      {"end marker alone is dropped", {"\x1b[201~a"}, "T1E61 "},
      {"empty paste", {"\x1b[200~\x1b[201~"}, "[ "},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeReads(c.reads), c.keys) << c.name;
}

TEST(KeyDecoder, LongPasteIsNeverHeldAndAnUnterminatedOneEndsAtItsTimeout) {
  KeyDecoder decoder;
  // With nothing pending there is no limit to wait for, given as -1.
  EXPECT_EQ(decoder.QuietLimitMs(), -1);
  decoder.Feed("\x1b[200~");
  int pasted = 0;
  for (int read = 0; read < 400; ++read) {
    // Each read is 256 bytes, but the newline is dropped, so 255 characters are expected from it.
    // The paste start queued before the first read adds nothing to the count.
    decoder.Feed(std::string(255, 'x') + "\n");
    // Nothing is held back: each read's characters are ready at once.
    EXPECT_FALSE(decoder.Holding());
    while (decoder.HasKey()) pasted += decoder.TakeKey().source == DecodedKey::kPasted;
  }
  EXPECT_EQ(pasted, 400 * 255);
  // No end marker: the paste waits its own, longer limit, not the Esc delay.
  EXPECT_EQ(decoder.QuietLimitMs(), kPasteTimeoutMs);
  // The beginning of an end marker must not switch the wait to the shorter Esc limit while the
  // paste is open.
  decoder.Feed("\x1b[20");
  EXPECT_EQ(decoder.QuietLimitMs(), kPasteTimeoutMs);
  decoder.Timeout();
  EXPECT_EQ(decoder.QuietLimitMs(), -1);
  while (decoder.HasKey()) EXPECT_EQ(decoder.TakeKey().source, DecodedKey::kPasted);
  // After it, keys are typed keys again.
  decoder.Feed("q\x1b");
  EXPECT_EQ(decoder.QuietLimitMs(), kEscapeTimeoutMs);
  decoder.Timeout();
  ASSERT_TRUE(decoder.HasKey());
  const DecodedKey q = decoder.TakeKey();
  EXPECT_EQ(q.source, DecodedKey::kTyped);
  EXPECT_EQ(q.word, 0x1071);
  EXPECT_EQ(decoder.TakeKey().word, 0x011B);
}

TEST(KeyDecoder, ArbitraryBytesNeverHangOrOverflow) {
  // Every pair of bytes after an Esc: the decoder always comes back empty
  // after a timeout and takes a following key.
  for (int a = 0; a < 256; ++a) {
    // The second byte goes 0, 7, 14 up to 252, which is 37 values for each first byte.
    for (int b = 0; b < 256; b += 7) {
      KeyDecoder decoder;
      decoder.Feed(0x1b);
      decoder.Feed(static_cast<std::uint8_t>(a));
      decoder.Feed(static_cast<std::uint8_t>(b));
      decoder.Timeout();
      EXPECT_FALSE(decoder.Holding());
      while (decoder.HasKey()) decoder.TakeKey();
      // The queue was drained just before, so the key found now can only come from this byte. Were
      // part of a sequence still held, the byte could be taken as its continuation.
      decoder.Feed('a');
      ASSERT_TRUE(decoder.HasKey()) << a << " " << b;
      EXPECT_EQ(decoder.TakeKey().word, 0x1E61);
    }
  }
}

}  // namespace
}  // namespace nimbrel
