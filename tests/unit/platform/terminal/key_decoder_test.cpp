/*
 * Checks that terminal input bytes turn into BIOS key words, paste events and terminal answers.
 * Bytes go in through Feed, finished results queue up for TakeKey or TakeAnswer, and Timeout
 * settles whatever is still held because more might have followed. The helpers run a fresh decoder
 * over a case and turn its queues into text, so a table row compares whole sequences at once. The
 * longer tests keep one decoder through several steps, where each step relies on the one before
 * leaving nothing behind. The colour tests at the end check how answers are judged and when the
 * query is sent, without a decoder.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/posix/terminal_caps.h"
#include "platform/posix/terminfo.h"
#include "platform/terminal/color_query.h"
#include "platform/terminal/terminal_caps.h"

namespace nimbrel {
namespace {

// Feeds bytes, then tells the decoder nothing more came, and gives every key.
std::vector<std::uint16_t> Decode(std::string_view bytes) {
  // A fresh decoder for each call keeps one table row from leaking held bytes into the next. The
  // Timeout matters for rows such as a lone Esc, which is no key until the quiet. Only the word is
  // kept, so typed and pasted keys look alike here.
  KeyDecoder decoder;
  decoder.Feed(bytes);
  decoder.Timeout();
  std::vector<std::uint16_t> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey().word);
  return keys;
}

// Turns key words into text so that a failed comparison prints hex words: 0x1E61 then 0x1C0D gives
// "1E61 1C0D ".
std::string Show(const std::vector<std::uint16_t>& keys) {
  std::string out;
  // A 16-bit word prints as four digits; with the space and the terminator that is 6 bytes.
  char buffer[16];
  for (std::uint16_t k : keys) {
    std::snprintf(buffer, sizeof buffer, "%04X ", k);
    out += buffer;
  }
  return out;
}

// Extended keys carry the scan code in the high byte and zero in the low one: Alt+P, scan 0x19, is
// 0x1900.
constexpr std::uint16_t X(std::uint8_t scan) { return ExtendedKey(scan); }

struct Case {
  const char* name;
  // A std::string rather than a char pointer, so that a row can hold a NUL byte when it is built
  // with an explicit length.
  std::string bytes;
  std::vector<std::uint16_t> keys;
};

// A word is the scan code, then the character: "a" is 0x1E61, scan 0x1E and character 0x61.
// Characters that came as UTF-8 have scan 0, so e acute is 0x0082. The xterm modifier parameter is
// 1 plus a bit sum of Shift 1, Alt 2 and Ctrl 4; in the Ctrl+Shift+Left row, 6 is 1+1+4, and Ctrl
// wins.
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

// Most rows end in an ordinary key, which shows that the decoder drops the bad bytes without
// swallowing what follows. In the row broken by Esc, "ESC [ 5" is lost but the second Esc starts
// afresh and gives PgDn. Literals such as "\x80" "a" are split because a hex escape would
// otherwise take the "a" as another digit. The Ctrl+Space row passes its length, since a plain
// literal would end at the NUL.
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
  // One decoder serves all the steps below, so each also checks that the one before left no held
  // byte or spare key.
  KeyDecoder decoder;
  // Byte by byte, a sequence gives nothing until it is complete.
  for (char c : std::string("\x1b[1;5")) {
    decoder.Feed(static_cast<std::uint8_t>(c));
    EXPECT_FALSE(decoder.HasKey());
    // Held bytes tell the caller that a timeout is still needed.
    EXPECT_TRUE(decoder.Holding());
  }
  // The final byte completes the sequence at once, with no timeout: parameter 5 is Ctrl and D is
  // Left.
  decoder.Feed('D');
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey().word, X(kScanCtrlLeft));
  EXPECT_FALSE(decoder.Holding());

  // Esc waits; a timeout makes it a key, and a later "y" is a letter.
  decoder.Feed(0x1b);
  // An Esc may open a sequence or stand for Alt, so it can't be given out yet.
  EXPECT_FALSE(decoder.HasKey());
  // The timeout is what separates Esc from the next key; without it, Esc and a letter would be
  // read together as Alt and that letter.
  decoder.Timeout();
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey().word, 0x011B);
  decoder.Feed('y');
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey().word, 0x1579);

  // A UTF-8 character split across reads.
  decoder.Feed(0xc3);
  // 0xC3 leads a two-byte character. With 0xBC it makes U+00FC, which is 0x81 in CP437.
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed(0xbc);
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey().word, 0x0081);

  // A timeout with nothing held changes nothing.
  decoder.Timeout();
  // An idle timeout must not produce a stray Esc.
  EXPECT_FALSE(decoder.HasKey());
}

// Pastes: each read fed as it came, then a timeout. Keys show as "T" typed,
// "P" pasted, "[" for the start of a paste.
std::string DecodeReads(const std::vector<std::string>& reads) {
  KeyDecoder decoder;
  // All reads go in before any key is taken, so the result shows the order over the whole input,
  // not which read completed a key.
  for (const std::string& r : reads) decoder.Feed(r);
  decoder.Timeout();
  std::string out;
  char buffer[16];
  while (decoder.HasKey()) {
    const DecodedKey key = decoder.TakeKey();
    // The start of a paste is an event of its own in the key queue, so its word is not shown.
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

// Between the markers only printable characters count, and they lose any meaning as keys: "ESC [
// A" gives "[" and "A", not Up. The glyph row holds U+25D8, which CP437 has at 0x08, so it is
// dropped like the control code it would become. The row with a NUL gives its length, 21: two
// markers of 6 bytes and 9 bytes between them.
TEST(KeyDecoder, BracketedPastesGiveOnlyTheirPrintableCharacters) {
  const struct {
    const char* name;
    // Where the reads are cut is part of the case: a marker or a UTF-8 character may begin in one
    // read and end in another.
    std::vector<std::string> reads;
    // Written as DecodeReads shows it, with the space after each entry.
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
  // With nothing held and no paste open there is no limit to wait for, shown as -1.
  EXPECT_EQ(decoder.QuietLimitMs(), -1);
  decoder.Feed("\x1b[200~");
  int pasted = 0;
  for (int read = 0; read < 400; ++read) {
    // Each read is 256 bytes, of which the line feed is dropped, leaving 255 characters.
    decoder.Feed(std::string(255, 'x') + "\n");
    // Nothing is held back: each read's characters are ready at once.
    EXPECT_FALSE(decoder.Holding());
    while (decoder.HasKey()) pasted += decoder.TakeKey().source == DecodedKey::kPasted;
  }
  // The paste start, taken in the first round, has another source and adds nothing to the count.
  EXPECT_EQ(pasted, 400 * 255);
  // No end marker: the paste waits its own, longer limit, not the Esc delay.
  EXPECT_EQ(decoder.QuietLimitMs(), kPasteTimeoutMs);
  // Part of an end marker is held now, yet the paste's limit still applies.
  decoder.Feed("\x1b[20");
  EXPECT_EQ(decoder.QuietLimitMs(), kPasteTimeoutMs);
  // The timeout closes the paste. Any keys that come out of the held piece must still count as
  // pasted.
  decoder.Timeout();
  EXPECT_EQ(decoder.QuietLimitMs(), -1);
  while (decoder.HasKey()) EXPECT_EQ(decoder.TakeKey().source, DecodedKey::kPasted);
  // After it, keys are typed keys again.
  decoder.Feed("q\x1b");
  // The "q" is ready at once; only the Esc behind it is held, and outside a paste that means the
  // short delay.
  EXPECT_EQ(decoder.QuietLimitMs(), kEscapeTimeoutMs);
  decoder.Timeout();
  ASSERT_TRUE(decoder.HasKey());
  const DecodedKey q = decoder.TakeKey();
  EXPECT_EQ(q.source, DecodedKey::kTyped);
  EXPECT_EQ(q.word, 0x1071);
  // The Esc settled by the timeout queues behind the "q".
  EXPECT_EQ(decoder.TakeKey().word, 0x011B);
}

// The terminal's answers to the colour query: each read fed as it came,
// with a quiet (a timeout) where a read says "quiet". After each read its
// keys show first, as in DecodeReads, then its answers, as "C" (XTGETTCAP), "S" (DECRQSS) or "D"
// (device attributes), then 1 or 0 for known or not, then their text.
std::string DecodeAnswers(const std::vector<std::string>& reads) {
  KeyDecoder decoder;
  std::string out;
  char buffer[16];
  // Keys and answers wait in separate queues, so their order within one read is not visible. In
  // the row with keys on both sides, the "b" typed after the capability answer shows before it.
  auto take = [&] {
    while (decoder.HasKey()) {
      const DecodedKey key = decoder.TakeKey();
      std::snprintf(buffer, sizeof buffer, "T%04X ", key.word);
      out += buffer;
    }
    while (decoder.HasAnswer()) {
      const TerminalAnswer answer = decoder.TakeAnswer();
      out += answer.kind == TerminalAnswer::kCapability ? 'C'
             : answer.kind == TerminalAnswer::kStatus   ? 'S'
                                                        : 'D';
      out += answer.known ? '1' : '0';
      out += ":" + answer.text + " ";
    }
  };
  for (const std::string& r : reads) {
    // The word stands for a pause and is never fed as bytes.
    if (r == "quiet") {
      decoder.Timeout();
    } else {
      decoder.Feed(r);
    }
    take();
  }
  decoder.Timeout();
  take();
  // Holds for each row: after a last quiet, no part of an answer may stay behind.
  EXPECT_FALSE(decoder.Holding());
  return out;
}

// Answers share their opening bytes with Alt+P and Alt+[, so a prefix is held until it is clear.
// At a quiet, "ESC P 1" becomes Alt+P and "1", while "ESC P 1 $ r 38;2;1" has gone too far to be
// typing and is dropped whole.
TEST(KeyDecoder, TheTerminalsAnswersAreNeverKeys) {
  // The leading 1 means known, and 524742 is "RGB" in hex ASCII. The decoder's text keeps only
  // what lies between "+r" and the closing "ESC \".
  const std::string capability = "\x1bP1+r524742\x1b\\";
  // The text keeps the final m, which ShowsDirectColor needs.
  const std::string status = "\x1bP1$r0;38:2::1:2:3m\x1b\\";
  const std::string attributes = "\x1b[?65;1;2;6;9;15;16;17;18;21;22;28;29c";  // xterm's, 40 bytes
  const struct {
    const char* name;
    std::vector<std::string> reads;
    std::string got;
  } cases[] = {
      {"all three in one read",
       {capability + status + attributes},
       "C1:524742 S1:0;38:2::1:2:3m D1:65;1;2;6;9;15;16;17;18;21;22;28;29 "},
      {"not known", {"\x1bP0+r524742\x1b\\\x1bP0$r\x1b\\\x1b[?1;2c"}, "C0:524742 S0: D1:1;2 "},
      {"split anywhere",
       {"\x1b", "P", "1+", "r5247", "42\x1b", "\\\x1bP1$r38;2;1;2;3m\x1b\\\x1b[", "?6", "2c"},
       "C1:524742 S1:38;2;1;2;3m D1:62 "},
      {"keys before, between and after",
       {"a\x1b[B" + capability + "b", "\x1b[A" + attributes.substr(0, 9),
        attributes.substr(9) + "q"},
       "T1E61 T5000 T3062 C1:524742 T4800 T1071 D1:65;1;2;6;9;15;16;17;18;21;22;28;29 "},
      {"never answered: keys as ever, Alt+P too",
       {"x\x1bP", "quiet", "\x1bPz"},
       "T2D78 T1900 T1900 T2C7A "},
      {"Alt+P, then a digit, is two keys after the quiet",
       {"\x1bP1", "quiet", "y"},
       "T1900 T0231 T1579 "},
      {"answered twice",
       {attributes + attributes, capability, capability},
       "D1:65;1;2;6;9;15;16;17;18;21;22;28;29 D1:65;1;2;6;9;15;16;17;18;21;22;28;29 C1:524742 "
       "C1:524742 "},
      {"cut short: dropped at the quiet, later keys kept",
       {"\x1bP1$r38;2;1", "quiet", "a"},
       "T1E61 "},
      {"broken by a control byte, which starts afresh", {"\x1bP1+r52\r"}, "T1C0D "},
      {"broken by another sequence", {"\x1bP1+r52\x1b[A"}, "T4800 "},
      {"Esc typed just before", {"\x1b\x1b[?1;2c"}, "T011B D1:1;2 "},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeAnswers(c.reads), c.got) << c.name;
}

// Held answer bytes wait the Esc delay, never longer, so a terminal that
// stops half-way through an answer holds up no key.
TEST(KeyDecoder, AnAnswerCutShortWaitsOnlyTheEscDelay) {
  KeyDecoder decoder;
  decoder.Feed("\x1bP1+r5247");
  EXPECT_TRUE(decoder.Holding());
  EXPECT_EQ(decoder.QuietLimitMs(), kEscapeTimeoutMs);
  // Unlike a lone Esc, the cut answer turns into nothing at all: no key and no answer.
  decoder.Timeout();
  EXPECT_FALSE(decoder.Holding());
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_FALSE(decoder.HasAnswer());
  EXPECT_EQ(decoder.QuietLimitMs(), -1);
}

// What the answers say: direct colour only where XTGETTCAP knows RGB or
// DECRQSS gives the query's RGB foreground (1, 2, 3) back as set.
TEST(KeyDecoder, OnlyAnAnswerThatKnowsRgbShowsDirectColour) {
  using A = TerminalAnswer;
  // The capability name may stand anywhere in the list and may carry a value. A status must hold
  // 38, then 2, then 1, 2, 3, with colons or semicolons, and end in m; xterm's form has an empty
  // colour space field before the 1. A matching text still counts for nothing when the answer is
  // marked not known.
  const struct {
    const char* name;
    TerminalAnswer answer;
    bool direct;
  } cases[] = {
      {"XTGETTCAP RGB", {A::kCapability, true, "524742"}, true},
      {"XTGETTCAP RGB with a value, among others",
       {A::kCapability, true, "436F=323536;524742=38"},
       true},
      {"XTGETTCAP RGB not known", {A::kCapability, false, "524742"}, false},
      {"XTGETTCAP another name", {A::kCapability, true, "436F=323536"}, false},
      {"xterm's colon form", {A::kStatus, true, "0;38:2::1:2:3m"}, true},
      {"colons without the colour space", {A::kStatus, true, "38:2:1:2:3m"}, true},
      {"semicolons", {A::kStatus, true, "38;2;1;2;3m"}, true},
      {"rounded to the 256 colours", {A::kStatus, true, "0;38;5;16m"}, false},
      {"another RGB colour", {A::kStatus, true, "38;2;0;0;0m"}, false},
      {"the background", {A::kStatus, true, "48;2;1;2;3m"}, false},
      {"the colour as a 2 in another place", {A::kStatus, true, "1;2;3m"}, false},
      {"DECRQSS not known", {A::kStatus, false, "38;2;1;2;3m"}, false},
      {"no final m", {A::kStatus, true, "38;2;1;2;3"}, false},
      {"device attributes", {A::kAttributes, true, "1;2"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ShowsDirectColor(c.answer), c.direct) << c.name;
}

// The terminal is asked only where asking can tell something and do no
// harm.
TEST(KeyDecoder, TheColourQueryGoesOnlyWhereNothingElseSettlesIt) {
  // A colour variable of "truecolor" or "24bit" settles the matter without asking, and so does a
  // terminal entry such as xterm-direct.
  const struct {
    const char* term;
    const char* colorTerm;
    bool asked;
  } cases[] = {
      {"xterm-256color", "", true},
      {"xterm", "", true},
      {"screen-256color", "", true},
      {"xterm-256color", "truecolor", false},
      {"xterm-256color", "24bit", false},
      {"xterm-direct", "", false},
      {"linux", "", false},
      {"vt100", "", false},
      {"vt220", "", false},
  };
  for (const auto& c : cases) {
    int error = 0;
    // The entry is loaded before the question is put and unloaded after it, so each row is judged
    // with its own terminal's entry.
    ASSERT_TRUE(TerminfoLoad(c.term, -1, error)) << c.term;
    EXPECT_EQ(ColorQueryWanted(c.term, c.colorTerm), c.asked) << c.term << " " << c.colorTerm;
    TerminfoUnload();
  }
  const std::string query = ColorQuery("\x1b[m");
  // The order matters: the foreground 1, 2, 3 is set before DECRQSS asks for it, and the reset
  // passed in comes only after, or there would be no colour left to report. The device attributes
  // request goes last.
  EXPECT_EQ(query, "\x1bP+q524742\x1b\\\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[m\x1b[c");
}

TEST(KeyDecoder, ArbitraryBytesNeverHangOrOverflow) {
  // Every pair of bytes after an Esc: the decoder always comes back empty
  // after a timeout and takes a following key.
  for (int a = 0; a < 256; ++a) {
    // Steps of 7 from 0 to 252 give 37 second bytes for each of the 256 first ones, 9472 fresh
    // decoders in all.
    for (int b = 0; b < 256; b += 7) {
      KeyDecoder decoder;
      decoder.Feed(0x1b);
      decoder.Feed(static_cast<std::uint8_t>(a));
      decoder.Feed(static_cast<std::uint8_t>(b));
      decoder.Timeout();
      // Whatever the bytes began, such as a sequence, an answer or a UTF-8 character, one timeout
      // has to settle it.
      EXPECT_FALSE(decoder.Holding());
      while (decoder.HasKey()) decoder.TakeKey();
      // The queue was emptied first, so the next key can only come from this byte. A leftover Esc
      // would make it Alt+a instead.
      decoder.Feed('a');
      ASSERT_TRUE(decoder.HasKey()) << a << " " << b;
      EXPECT_EQ(decoder.TakeKey().word, 0x1E61);
    }
  }
}

}  // namespace
}  // namespace nimbrel
