#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"

namespace nimbrel {
namespace {

// Feeds bytes, then tells the decoder nothing more came, and gives every key.
std::vector<std::uint16_t> Decode(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.Feed(bytes);
  decoder.Timeout();
  std::vector<std::uint16_t> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

std::string Show(const std::vector<std::uint16_t>& keys) {
  std::string out;
  char buffer[16];
  for (std::uint16_t k : keys) {
    std::snprintf(buffer, sizeof buffer, "%04X ", k);
    out += buffer;
  }
  return out;
}

constexpr std::uint16_t X(std::uint8_t scan) { return ExtendedKey(scan); }

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::uint16_t> keys;
};

TEST(KeyDecoder, TerminalFormsBecomeBiosKeyWords) {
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
      {"F4", "\x1bOS", {X(62)}},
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
      {"Alt+PgDn", "\x1b[6;3~", {X(161)}},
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
      {"rxvt Alt+Up", "\x1b\x1b[A", {X(152)}},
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

TEST(KeyDecoder, GarbageIsDroppedAndTheNextKeyKept) {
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
  decoder.Feed('D');
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey(), X(kScanCtrlLeft));
  EXPECT_FALSE(decoder.Holding());

  // Esc waits; a timeout makes it a key, and a later "y" is a letter.
  decoder.Feed(0x1b);
  EXPECT_FALSE(decoder.HasKey());
  decoder.Timeout();
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey(), 0x011B);
  decoder.Feed('y');
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey(), 0x1579);

  // A UTF-8 character split across reads.
  decoder.Feed(0xc3);
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed(0xbc);
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey(), 0x0081);

  // A timeout with nothing held changes nothing.
  decoder.Timeout();
  EXPECT_FALSE(decoder.HasKey());
}

TEST(KeyDecoder, ArbitraryBytesNeverHangOrOverflow) {
  // Every pair of bytes after an Esc: the decoder always comes back empty
  // after a timeout and takes a following key.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; b += 7) {
      KeyDecoder decoder;
      decoder.Feed(0x1b);
      decoder.Feed(static_cast<std::uint8_t>(a));
      decoder.Feed(static_cast<std::uint8_t>(b));
      decoder.Timeout();
      EXPECT_FALSE(decoder.Holding());
      while (decoder.HasKey()) decoder.TakeKey();
      decoder.Feed('a');
      ASSERT_TRUE(decoder.HasKey()) << a << " " << b;
      EXPECT_EQ(decoder.TakeKey(), 0x1E61);
    }
  }
}

}  // namespace
}  // namespace nimbrel
