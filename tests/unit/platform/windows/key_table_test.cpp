// The console's key events as the PC's key words: the table of keys by
// shift state, the characters of any layout, Alt with the keypad, repeats,
// key-ups, and what the console makes up (its VT input and pastes).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "platform/terminal/cap_expand.h"
#include "platform/terminal/console_vt_caps.h"
#include "platform/windows/console_backend.h"
#include "platform/windows/key_table.h"

namespace nimbrel {
namespace {

constexpr std::uint32_t kAlt = kLeftAltPressed;
constexpr std::uint32_t kCtrl = kLeftCtrlPressed;
constexpr std::uint32_t kAltGr = kRightAltPressed | kLeftCtrlPressed;

ConsoleKeyEvent Key(std::uint16_t vk, std::uint16_t scan, char16_t ch = 0,
                    std::uint32_t state = 0) {
  ConsoleKeyEvent event;
  event.virtualKey = vk;
  event.scan = scan;
  event.ch = ch;
  event.state = state;
  return event;
}

TEST(KeyTable, ExtendedKeysTakeTheirCodeFromTheShiftState) {
  struct Row {
    const char* name;
    std::uint16_t vk, scan;
    std::uint8_t plain, shift, ctrl, alt;
  };
  const Row rows[] = {
      {"Up", kVkUp, 0x48, kScanUp, kScanUp, kScanCtrlUp, kScanAltUp},
      {"Down", kVkDown, 0x50, kScanDown, kScanDown, kScanCtrlDown, kScanAltDown},
      {"Left", kVkLeft, 0x4B, kScanLeft, kScanLeft, kScanCtrlLeft, kScanAltLeft},
      {"Right", kVkRight, 0x4D, kScanRight, kScanRight, kScanCtrlRight, kScanAltRight},
      {"Home", kVkHome, 0x47, kScanHome, kScanHome, kScanCtrlHome, kScanAltHome},
      {"End", kVkEnd, 0x4F, kScanEnd, kScanEnd, kScanCtrlEnd, kScanAltEnd},
      {"PgUp", kVkPrior, 0x49, kScanPgUp, kScanPgUp, kScanCtrlPgUp, kScanAltPgUp},
      {"PgDn", kVkNext, 0x51, kScanPgDn, kScanPgDn, kScanCtrlPgDn, kScanAltPgDn},
      {"Ins", kVkInsert, 0x52, kScanIns, kScanIns, kScanCtrlIns, kScanAltIns},
      {"Del", kVkDelete, 0x53, kScanDel, kScanDel, kScanCtrlDel, kScanAltDel},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The grey block's key and the keypad's (Num Lock off) give one code.
    for (std::uint32_t block : {kEnhancedKey, 0u}) {
      EXPECT_EQ(ConsoleKeyWord(Key(row.vk, row.scan, 0, block)), ExtendedKey(row.plain));
      EXPECT_EQ(ConsoleKeyWord(Key(row.vk, row.scan, 0, block | kShiftPressed)),
                ExtendedKey(row.shift));
      EXPECT_EQ(ConsoleKeyWord(Key(row.vk, row.scan, 0, block | kCtrl)), ExtendedKey(row.ctrl));
      EXPECT_EQ(ConsoleKeyWord(Key(row.vk, row.scan, 0, block | kRightCtrlPressed)),
                ExtendedKey(row.ctrl));
      EXPECT_EQ(ConsoleKeyWord(Key(row.vk, row.scan, 0, block | kAlt | kCtrl | kShiftPressed)),
                ExtendedKey(row.alt));
    }
  }
  // F1..F10: the event's scan code is the key's (F1's for Alt+F1 too);
  // the modifiers choose the code.
  for (int n = 0; n < 10; ++n) {
    SCOPED_TRACE(testing::Message() << "F" << n + 1);
    const auto vk = static_cast<std::uint16_t>(kVkF1 + n);
    const auto scan = static_cast<std::uint16_t>(0x3B + n);
    EXPECT_EQ(ConsoleKeyWord(Key(vk, scan)), ExtendedKey(static_cast<std::uint8_t>(kScanF1 + n)));
    EXPECT_EQ(ConsoleKeyWord(Key(vk, scan, 0, kShiftPressed)),
              ExtendedKey(static_cast<std::uint8_t>(kScanShiftF1 + n)));
    EXPECT_EQ(ConsoleKeyWord(Key(vk, scan, 0, kCtrl)),
              ExtendedKey(static_cast<std::uint8_t>(kScanCtrlF1 + n)));
    EXPECT_EQ(ConsoleKeyWord(Key(vk, scan, 0, kRightAltPressed)),
              ExtendedKey(static_cast<std::uint8_t>(kScanAltF1 + n)));
  }
  EXPECT_EQ(ConsoleKeyWord(Key(kVkF1 + 2, 0x3D, 0, kShiftPressed)), ExtendedKey(kScanShiftF3));
  EXPECT_EQ(ConsoleKeyWord(Key(kVkF1 + 8, 0x43, 0, kAlt)), ExtendedKey(kScanAltF9));
}

TEST(KeyTable, CharacterKeysGiveTheirScanCodeAndCharacter) {
  struct Case {
    const char* name;
    ConsoleKeyEvent event;
    std::uint16_t word;
  };
  const Case cases[] = {
      {"a", Key('A', 0x1E, u'a'), 0x1E61},
      {"Shift+a", Key('A', 0x1E, u'A', kShiftPressed), 0x1E41},
      {"Caps Lock's A", Key('A', 0x1E, u'A', 0x80), 0x1E41},
      {"Ctrl+A", Key('A', 0x1E, 1, kCtrl), 0x1E01},
      {"?", Key(0xBF, 0x35, u'?', kShiftPressed), 0x353F},
      {"~ (German layout, AltGr)", Key(0xBB, 0x1B, u'~', kAltGr), 0x1B7E},
      {"@ (German layout, AltGr+Q)", Key('Q', 0x10, u'@', kAltGr), 0x1040},
      {"{ (Ctrl+Alt on a layout without AltGr)", Key('7', 0x08, u'{', kAlt | kCtrl), 0x087B},
      {"é (French layout) as CP437 130", Key('2', 0x03, u'\u00e9'), 0x0382},
      {"ü (German layout) as CP437 129", Key(0xBA, 0x1A, u'\u00fc'), 0x1A81},
      {"€ has no CP437 byte", Key('E', 0x12, u'\u20ac', kAltGr), 0},
      {"keypad 7, Num Lock on", Key(kVkNumpad0 + 7, 0x47, u'7', kNumLockOn), 0x4737},
      {"Esc", Key(kVkEscape, 0x01, 0x1B), 0x011B},
      {"Enter", Key(kVkReturn, 0x1C, u'\r'), 0x1C0D},
      {"keypad Enter", Key(kVkReturn, 0x1C, u'\r', kEnhancedKey), 0x1C0D},
      {"Ctrl+Enter", Key(kVkReturn, 0x1C, u'\n', kCtrl), 0x1C0A},
      {"Backspace", Key(kVkBack, 0x0E, 8), 0x0E08},
      {"Tab", Key(kVkTab, 0x0F, u'\t'), 0x0F09},
      {"Shift+Tab", Key(kVkTab, 0x0F, u'\t', kShiftPressed), 0x0F00},
      {"Space", Key(' ', 0x39, u' '), 0x3920},
      {"Alt+7: the chart", Key('7', 0x08, u'7', kAlt), ExtendedKey(kScanAlt7)},
      // The key's place decides, not the layout's character: the top row's
      // seventh key is Alt+7 on a French layout too.
      {"Alt+7, French layout", Key('7', 0x08, u'\u00e8', kAlt), ExtendedKey(kScanAlt7)},
      {"Alt+0", Key('0', 0x0B, u'0', kAlt), ExtendedKey(kScanAlt0)},
      {"Alt+P", Key('P', 0x19, u'p', kAlt), ExtendedKey(0x19)},
      {"Alt+Backspace", Key(kVkBack, 0x0E, 8, kAlt), ExtendedKey(kScanBackspace)},
      {"Alt+Enter", Key(kVkReturn, 0x1C, u'\r', kAlt), ExtendedKey(kScanEnter)},
      {"Shift alone", Key(kVkShift, 0x2A, 0, kShiftPressed), 0},
      {"Ctrl alone", Key(kVkControl, 0x1D, 0, kCtrl), 0},
      {"Alt alone", Key(kVkMenu, 0x38, 0, kAlt), 0},
      {"left Windows key", Key(0x5B, 0x5B, 0, kEnhancedKey), 0},
      {"a glyph of a control code typed", Key(0xDE, 0x28, u'\u2190'), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConsoleKeyWord(c.event), c.word) << c.name;
  }
}

std::vector<DecodedKey> Keys(ConsoleKeyReader& reader) {
  std::vector<DecodedKey> keys;
  while (reader.HasKey()) keys.push_back(reader.TakeKey());
  return keys;
}

std::vector<std::uint16_t> Words(ConsoleKeyReader& reader) {
  std::vector<std::uint16_t> words;
  for (const DecodedKey& key : Keys(reader)) words.push_back(key.word);
  return words;
}

ConsoleKeyEvent Up(ConsoleKeyEvent event) {
  event.down = false;
  return event;
}

TEST(KeyReader, KeyUpsAreIgnoredAndRepeatsCount) {
  ConsoleKeyReader reader;
  ConsoleKeyEvent down = Key(kVkDown, 0x50, 0, kEnhancedKey);
  down.repeat = 3;
  reader.Take(down);
  reader.Take(Up(down));
  reader.Take(Key(kVkShift, 0x2A, 0, kShiftPressed));
  reader.Take(Key('A', 0x1E, u'A', kShiftPressed));
  reader.Take(Up(Key('A', 0x1E, u'A', kShiftPressed)));
  const std::uint16_t d = ExtendedKey(kScanDown);
  EXPECT_EQ(Words(reader), (std::vector<std::uint16_t>{d, d, d, 0x1E41}));
}

TEST(KeyReader, AltWithTheKeypadTypesTheCharacterOfTheNumber) {
  struct Case {
    const char* name;
    std::vector<ConsoleKeyEvent> digits;
    char16_t onAltUp;  // the character the console gives with Alt's key-up
    std::uint8_t typed;
  };
  // Num Lock on: digit keys; off: the keypad's arrow and page keys, which
  // are not the grey block's (no enhanced flag).
  const Case cases[] = {
      {"Num Lock on",
       {Key(kVkNumpad0 + 1, 0x4F, 0, kAlt | kNumLockOn), Key(kVkNumpad0 + 3, 0x51, 0, kAlt),
        Key(kVkNumpad0, 0x52, 0, kAlt)},
       0,
       130},
      {"Num Lock off", {Key(kVkEnd, 0x4F, 0, kAlt), Key(kVkLeft, 0x4B, 0, kAlt)}, 0, 14},
      // The console gives the character of its OEM code page (850 here:
      // 155 is ø); the PC's is the number's own byte (¢).
      {"the number, not the console's character",
       {Key(kVkNumpad0 + 1, 0x4F, 0, kAlt), Key(kVkNumpad0 + 5, 0x4C, 0, kAlt),
        Key(kVkNumpad0 + 5, 0x4C, 0, kAlt)},
       u'\u00f8',
       155},
      {"digits unseen: the console's character in CP437", {}, u'\u00e9', 130},
      {"past 255 the byte of the number",
       {Key(kVkNumpad0 + 3, 0, 0, kAlt), Key(kVkNumpad0 + 2, 0, 0, kAlt),
        Key(kVkNumpad0 + 1, 0, 0, kAlt)},
       0,
       321 & 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleKeyReader reader;
    reader.Take(Key(kVkMenu, 0x38, 0, kAlt));
    for (const ConsoleKeyEvent& digit : c.digits) {
      reader.Take(digit);
      reader.Take(Up(digit));
    }
    EXPECT_FALSE(reader.HasKey());
    reader.Take(Up(Key(kVkMenu, 0x38, c.onAltUp, 0)));
    EXPECT_EQ(Words(reader), (std::vector<std::uint16_t>{KeyWord(0, c.typed)}));
  }
  // The grey block's arrow with Alt is Alt+arrow, and Alt let go alone
  // types nothing.
  ConsoleKeyReader reader;
  reader.Take(Key(kVkMenu, 0x38, 0, kAlt));
  reader.Take(Key(kVkUp, 0x48, 0, kAlt | kEnhancedKey));
  reader.Take(Up(Key(kVkMenu, 0x38, 0, 0)));
  EXPECT_EQ(Words(reader), (std::vector<std::uint16_t>{ExtendedKey(kScanAltUp)}));
}

// What the console sends as characters of its own (virtual-key code 0):
// the VT input mode's keys and pastes.
void Made(ConsoleKeyReader& reader, std::u16string_view text) {
  for (char16_t ch : text) {
    ConsoleKeyEvent event = Key(0, 0, ch);
    reader.Take(event);
    reader.Take(Up(event));
  }
}

TEST(KeyReader, TheConsolesVtInputGivesTheSameKeys) {
  ConsoleKeyReader reader;
  Made(reader, u"\x1b[A\x1b[1;5D\x1b[6;5~\x1b[1;2Rx\u00e9");
  EXPECT_EQ(Words(reader),
            (std::vector<std::uint16_t>{ExtendedKey(kScanUp), ExtendedKey(kScanCtrlLeft),
                                        ExtendedKey(kScanCtrlPgDn), ExtendedKey(kScanShiftF3),
                                        0x2D78, KeyWord(0, 130)}));
  // A lone Esc is one once nothing follows in time.
  Made(reader, u"\x1b");
  EXPECT_FALSE(reader.HasKey());
  EXPECT_GE(reader.QuietLimitMs(), 0);
  reader.Timeout();
  EXPECT_EQ(Words(reader), (std::vector<std::uint16_t>{0x011B}));
  // A key with no character after a lone Esc: the Esc first.
  Made(reader, u"\x1b");
  reader.Take(Key(kVkDown, 0x50, 0, kEnhancedKey));
  EXPECT_EQ(Words(reader), (std::vector<std::uint16_t>{0x011B, ExtendedKey(kScanDown)}));
  // A character beyond the first plane comes as a surrogate pair and has
  // no CP437 byte.
  Made(reader, u"\U0001F600");
  EXPECT_FALSE(reader.HasKey());
}

TEST(KeyReader, ABracketedPasteIsNeverCommandsWhateverEventsCarryIt) {
  ConsoleKeyReader reader;
  Made(reader, u"\x1b[200~a\r");
  // Inside the paste, characters with a key behind them are pasted too.
  reader.Take(Key(kVkEscape, 0x01, 0x1B));
  reader.Take(Key('B', 0x30, u'b'));
  reader.Take(Key(kVkReturn, 0x1C, u'\r'));
  Made(reader, u"\u00fc\x1b[201~");
  reader.Take(Key('V', 0x2F, u'v'));
  std::string pasted;
  std::vector<std::uint16_t> typed;
  int starts = 0;
  for (const DecodedKey& key : Keys(reader)) {
    if (key.source == DecodedKey::kPasteStart) ++starts;
    if (key.source == DecodedKey::kPasted) pasted += static_cast<char>(KeyChar(key.word));
    if (key.source == DecodedKey::kTyped) typed.push_back(key.word);
  }
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(pasted, "ab\x81");
  EXPECT_EQ(typed, (std::vector<std::uint16_t>{0x2F76}));
}

TEST(ConsoleEnds, ControlEventsEndAsTheLinuxSignalsOfTheSameMeaning) {
  struct Case {
    unsigned long event;  // CTRL_C_EVENT .. CTRL_SHUTDOWN_EVENT
    int number;
    bool endsProcess;
  };
  const Case cases[] = {
      {0, kEndInterrupt, false},  // Ctrl+C, sent from outside
      {1, kEndInterrupt, false},  // Ctrl+Break
      {2, kEndHangUp, true},      // the window closed
      {5, kEndTerminate, true},   // logoff
      {6, kEndTerminate, true},   // shutdown
      {3, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EndNumberOfControlEvent(c.event), c.number) << c.event;
    EXPECT_EQ(ControlEventEndsProcess(c.event), c.endsProcess) << c.event;
  }
  EXPECT_EQ(128 + kEndHangUp, 129);
  EXPECT_EQ(128 + kEndInterrupt, 130);
  EXPECT_EQ(128 + kEndTerminate, 143);
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

// The console's fixed capabilities expand without a terminfo library.
TEST(ConsoleVtCaps, ExpandAsTiparmWould) {
  const TerminalCaps caps = ConsoleVtCaps(25, 80);
  EXPECT_EQ(TerminfoExpand(caps.cursorAddress, 4, 79), "\x1b[5;80H");
  EXPECT_EQ(TerminfoExpand(caps.columnAddress, 0, 0), "\x1b[1G");
  EXPECT_EQ(TerminfoExpand(caps.scrollRegion, 1, 23), "\x1b[2;24r");
  EXPECT_EQ(TerminfoExpand(caps.scrollUp, 1, 0), "\x1b[1S");
  EXPECT_EQ(TerminfoExpand(caps.scrollDown, 12, 0), "\x1b[12T");
  EXPECT_EQ(TerminfoExpand("100%%", 0, 0), "100%");
  EXPECT_EQ(TerminfoExpand("%p1%{8}%<", 3, 0), "");
}

}  // namespace
}  // namespace nimbrel
