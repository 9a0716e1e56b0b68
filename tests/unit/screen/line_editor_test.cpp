/*
 * Drives EditLine with scripted keys on an in-memory console and checks the text, cursor, cells
 * and tones that result. A test first queues keys or pastes in the backend, then starts the edit,
 * which takes them from there until Enter ends it. The backend notes the console on every read
 * before it hands out the key, so the last snapshot holds the effect of all keys before Enter.
 * That snapshot is needed because EditLine blanks its field before returning: afterwards the
 * console can only show what was restored. Tables of cases run in loops, with a fresh console and
 * text for each row.
 */
#include "screen/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/keys.h"
#include "platform/memory_backend.h"

namespace nimbrel {
namespace {

// What the editor showed while it waited for a key.
struct Snapshot {
  int column;  // cursor, absolute
  int row;
  std::string rowText;
  std::vector<std::uint8_t> rowAttrs;  // by absolute column - 1
};

// Notes the screen at every key read, so that a test can see the field and
// the cursor as they stood when the closing Enter was read.
class RecordingBackend : public MemoryBackend {
 public:
  // Editor::Run sets this to the field's row. A test that calls EditLine directly gets row 1
  // unless it sets the row itself.
  int watchedRow = 1;
  std::vector<Snapshot> seen;

  // The snapshot comes before the base class hands out the key, so it shows what the previous keys
  // did and nothing of the key now being read.
  std::uint16_t ReadKeyWord(const Console& c, bool pasteAccepted) override {
    Snapshot s{c.cursorColumn, c.cursorRow, ConsoleRowText(c, watchedRow), {}};
    for (int x = 1; x <= kScreenColumns; ++x)
      s.rowAttrs.push_back(ConsoleCell(c, x, watchedRow).attr);
    seen.push_back(std::move(s));
    return MemoryBackend::ReadKeyWord(c, pasteAccepted);
  }
};

// One edit with its own keys, console and text. The constructor stores the address of the keys
// member in pc, so a copied Editor would still read from the first one's queue; build each one in
// place.
struct Editor {
  RecordingBackend keys;
  Pc pc;
  Text text;

  explicit Editor(std::string_view initial) : text(initial) { pc.backend = &keys; }

  // The int arguments are cut to eight bits on the way to EditLine, so a case must stay within 0
  // to 255: a width of 256 would arrive as 0.
  bool Run(int column, int row, int width, int maxLength, std::uint8_t attr = kAttrHighlight) {
    keys.watchedRow = row;
    return EditLine(pc, text, static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row),
                    static_cast<std::uint8_t>(width), attr, static_cast<std::uint8_t>(maxLength));
  }
  // The field as it stood when the last key was read.
  const Snapshot& Last() const { return keys.seen.back(); }
};

// A key script: typed text and extended keys in order.
struct Key {
  std::uint16_t word;
};
Key Ext(std::uint8_t scan) { return {ExtendedKey(scan)}; }
// The parameter is unsigned so that bytes above 127 widen without a sign: 0x82 becomes the word
// 0x0082, where a signed char would give 0xFF82.
Key Ch(std::uint8_t ch) { return {ch}; }

// Adds the closing Enter itself, so an empty list means Enter alone, and a case's own keys must
// not contain one or the rest would stay unread.
void Script(MemoryBackend& b, const std::vector<Key>& keys) {
  for (Key k : keys) b.Key(k.word);
  b.Key(kKeyEnter);
}

std::vector<Key> Repeat(Key k, int n) { return std::vector<Key>(n, k); }
std::vector<Key> Join(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct EditCase {
  const char* name;
  std::string initial;
  int maxLength;
  std::vector<Key> keys;
  std::string text;  // afterwards
  // Counted from 1. It can be one more than the text's length, when the cursor stands behind the
  // last character, but not more than the maximum: "abc" after End gives 4, while "abcde" with a
  // maximum of 5 gives 5.
  int cursorColumn;  // field column when Enter was read
  int tones;         // full-line tones sounded
};

// Field at column 1 of row 5, 20 wide: room for every case below.
TEST(EditLine, KeysChangeTextAndCursor) {
  const Key right = Ext(kScanRight);
  // clang-format off
  const std::vector<EditCase> cases = {
      {"opens on the first character", "abc def", 255, {}, "abc def", 1, 0},
      {"ctrl-right stops after a blank", "abc def", 255, {Ext(kScanCtrlRight)}, "abc def", 5, 0},
      {"ctrl-right again ends behind the text", "abc def", 255,
       {Ext(kScanCtrlRight), Ext(kScanCtrlRight)}, "abc def", 8, 0},
      {"ctrl-right behind the text stays", "abc def", 255,
       {Ext(kScanEnd), Ext(kScanCtrlRight)}, "abc def", 8, 0},
      {"ctrl-right stops at the maximum", "abcdef", 4, {Ext(kScanCtrlRight)}, "abcd", 4, 0},
      {"ctrl-left from the e stops at the d", "abc def", 255,
       Join(Repeat(right, 5), {Ext(kScanCtrlLeft)}), "abc def", 5, 0},
      {"ctrl-left again reaches position 1", "abc def", 255,
       Join(Repeat(right, 5), {Ext(kScanCtrlLeft), Ext(kScanCtrlLeft)}), "abc def", 1, 0},
      {"ctrl-home on the d", "abc def", 255, Join(Repeat(right, 4), {Ext(kScanCtrlHome)}), "def",
       1, 0},
      {"ctrl-end on the blank", "abc def", 255, Join(Repeat(right, 3), {Ext(kScanCtrlEnd)}), "abc",
       4, 0},
      {"backspace at position 1", "abc", 255, {Ch(kKeyBackspace)}, "abc", 1, 0},
      {"ctrl-left at position 1", "abc", 255, {Ext(kScanCtrlLeft)}, "abc", 1, 0},
      {"left at position 1", "abc", 255, {Ext(kScanLeft)}, "abc", 1, 0},
      {"right at the end", "abc", 255, Repeat(right, 5), "abc", 4, 0},
      {"esc, tab, arrows and function keys do nothing", "abc", 255,
       {Ch(kKeyEsc), Ch(kKeyTab), Ch(1), Ext(kScanUp), Ext(kScanDown), Ext(kScanPgDn),
        Ext(kScanF1)},
       "abc", 1, 0},
      {"backspace deletes before the cursor", "abc", 255,
       {Ext(kScanEnd), Ch(kKeyBackspace), Ext(kScanHome), right, Ch(kKeyBackspace)}, "b", 1, 0},
      {"del deletes under the cursor", "abc", 255, {right, Ext(kScanDel)}, "ac", 2, 0},
      {"del behind the text", "abc", 255, {Ext(kScanEnd), Ext(kScanDel)}, "abc", 4, 0},
      {"end then home", "abc", 255, {Ext(kScanEnd), Ext(kScanHome)}, "abc", 1, 0},
      {"typing inserts, insert being on at opening", "abc", 255, {right, Ch('X'), Ch('Y')},
       "aXYbc", 4, 0},
      {"Ins switches to overwrite", "abc", 255, {Ext(kScanIns), right, Ch('X')}, "aXc", 3, 0},
      {"overwrite behind the text appends", "abc", 255,
       {Ext(kScanIns), Ext(kScanEnd), Ch('d')}, "abcd", 5, 0},
      {"Ins twice inserts again", "abc", 255, {Ext(kScanIns), Ext(kScanIns), Ch('X')}, "Xabc", 2,
       0},
      {"bytes above 127 insert like any character", "", 255, {Ch(0x82), Ch(0xC4), Ch(0xFF)},
       "\x82\xC4\xFF", 4, 0},
      {"the tone at the maximum in insert mode, cursor still moving", "abcde", 5, {Ch('X')},
       "abcde", 2, 1},
      {"the tone at the maximum with the cursor at the maximum", "abcde", 5,
       {Ext(kScanEnd), Ch('X')}, "abcde", 5, 1},
      {"end stops at the maximum", "abcde", 5, {Ext(kScanEnd)}, "abcde", 5, 0},
      {"right stops at the maximum", "abcde", 5, Repeat(right, 7), "abcde", 5, 0},
      {"overwrite at the maximum replaces the last character", "abcde", 5,
       {Ext(kScanIns), Ext(kScanEnd), Ch('X')}, "abcdX", 5, 0},
      {"typing up to the maximum", "", 3, {Ch('a'), Ch('b'), Ch('c'), Ch('d')}, "abc", 3, 1},
      {"the cut on opening", "abcdefgh", 5, {}, "abcde", 1, 0},
      {"a maximum of 0 holds one character", "xyz", 0, {Ch('a')}, "x", 1, 1},
  };
  // clang-format on
  for (const EditCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    Editor e(tc.initial);
    Script(e.keys, tc.keys);
    ASSERT_TRUE(e.Run(1, 5, 20, tc.maxLength));
    EXPECT_EQ(e.text.ToString(), tc.text);
    EXPECT_EQ(e.Last().row, 5);
    EXPECT_EQ(e.Last().column, tc.cursorColumn);
    // Padding to the field's 20 columns also checks that the rest is blank: "abc" is expected with
    // 17 blanks behind it, so a character left over from a deletion fails here.
    EXPECT_EQ(e.Last().rowText.substr(0, 20), (tc.text + std::string(20, ' ')).substr(0, 20));
    EXPECT_EQ(static_cast<int>(e.keys.tones.size()), tc.tones);
    // Written as plain numbers, so a change of pitch or length fails here even if the named
    // constants used in the paste test change along with it.
    for (const RecordedTone& t : e.keys.tones) EXPECT_EQ(t, (RecordedTone{5000, 10}));
  }
}

TEST(LineEditor, APasteIsTypedAndNeverEndsTheEdit) {
  Editor e("ab");
  // Line ends, a tab, an Esc and a Backspace in the paste are dropped; the
  // rest is typed up to the maximum, and what doesn't fit is dropped with
  // one tone for the paste.
  e.keys.Extended(kScanEnd).Paste("one\r\ntwo\tthree\x1b\b\x82xyzw").Key(kKeyEnter);
  ASSERT_TRUE(e.Run(1, 5, 20, 16));
  // An empty queue shows that the line end inside the paste did not close the edit early and leave
  // the rest unread.
  EXPECT_TRUE(e.keys.keys.empty());
  EXPECT_EQ(e.text.ToString(), "abonetwothree\x82xy");
  EXPECT_EQ(e.Last().column, 16);
  EXPECT_EQ(e.keys.tones, (std::vector<RecordedTone>(1, {kFullLineHertz, kFullLineMilliseconds})));
  EXPECT_FALSE(e.pc.keyboard.pasteAccepted);
}

// A paste into a full line costs one tone, however long it is; a typed key
// after it, or another paste, has its own. Overwriting, a paste's first
// character at the last cell fits and the rest doesn't; typed there, each
// replaces the one before, without a tone.
TEST(LineEditor, APasteThatDoesNotFitCostsOneTone) {
  struct Case {
    const char* name;
    bool overwrite;
    std::size_t cursor;  // 1-based, by Home and Rights
    std::string result;
    int tones;
  };
  const std::string full(255, 'f');
  // Traced for the cursor at 253: p fills 253, 254 and 255 and the rest of the paste costs the
  // first tone; t replaces the last p silently; the first q replaces t and the second costs the
  // other tone. That leaves "ppq" and 2 tones. In insert mode nothing fits, so the paste, the t
  // and the second paste cost one tone each.
  const Case cases[] = {
      {"insert, behind the last", false, 256, full, 3},
      {"insert, inside the line", false, 10, full, 3},
      {"overwrite, at the last cell", true, 255, full.substr(0, 254) + "q", 2},
      {"overwrite, three cells from the end", true, 253, full.substr(0, 252) + "ppq", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e(full);
    e.keys.Extended(kScanHome);
    // Position 256 asks for 255 Rights, but the line is at its maximum of 255, so the last one
    // leaves the cursor on the final character.
    for (std::size_t i = 1; i < c.cursor; ++i) e.keys.Extended(kScanRight);
    if (c.overwrite) e.keys.Extended(kScanIns);
    e.keys.Paste(std::string(10000, 'p')).Type("t").Paste("qq").Key(kKeyEnter);
    ASSERT_TRUE(e.Run(1, 5, 79, 255));
    EXPECT_TRUE(e.keys.keys.empty());
    EXPECT_EQ(e.text.ToString(), c.result);
    EXPECT_EQ(static_cast<int>(e.keys.tones.size()), c.tones);
  }
}

struct ScrollCase {
  const char* name;
  int length;
  int width;
  std::vector<Key> keys;
  // Counted from 1. The field moves in steps of its width, so this is a multiple of the width plus
  // 1: position 255 in 79 columns lies behind three widths, 237 characters, which gives 238 here
  // and column 18 for the cursor.
  int firstShown;  // text position in the field's first column
  int shown;       // how many positions the field shows
  int cursorColumn;
};

// The text is "0123456789" repeated, so every position is recognisable.
TEST(EditLine, ScrollsByWholeWidths) {
  const std::vector<ScrollCase> cases = {
      {"79 characters in 79 columns, End", 79, 79, {Ext(kScanEnd)}, 80, 0, 1},
      {"and back by Left, the field full", 79, 79, {Ext(kScanEnd), Ext(kScanLeft)}, 1, 79, 79},
      {"255 characters, End", 255, 79, {Ext(kScanEnd)}, 238, 18, 18},
      {"255 characters, End then Home", 255, 79, {Ext(kScanEnd), Ext(kScanHome)}, 1, 79, 1},
      {"Right across the edge", 30, 10, Repeat(Ext(kScanRight), 10), 11, 10, 1},
      {"Ctrl-Home from the second width", 30, 10,
       Join(Repeat(Ext(kScanRight), 12), {Ext(kScanCtrlHome)}), 1, 10, 1},
      {"typing across the edge", 0, 4, {Ch('0'), Ch('1'), Ch('2'), Ch('3'), Ch('4')}, 5, 1, 2},
  };
  for (const ScrollCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::string initial;
    for (int i = 0; i < tc.length; ++i) initial += static_cast<char>('0' + i % 10);
    Editor e(initial);
    Script(e.keys, tc.keys);
    ASSERT_TRUE(e.Run(1, 24, tc.width, 255));
    // Taken after the edit, because Ctrl-Home and typing change the text and the field must match
    // what is left.
    std::string whole = e.text.ToString();
    // With 79 characters and firstShown 80 the start equals the length, which substr accepts and
    // answers with an empty string; a start beyond that would throw.
    std::string expected = whole.substr(tc.firstShown - 1, tc.shown);
    expected.resize(tc.width, ' ');
    EXPECT_EQ(e.Last().rowText.substr(0, tc.width), expected);
    EXPECT_EQ(e.Last().column, tc.cursorColumn);
  }
}

TEST(EditLine, FieldShowsEveryByteAsItsGlyph) {
  // The length is given because the text holds a zero byte, at which a plain literal would end and
  // lose the f.
  Editor e(std::string("a\ab\bc\nd\re\0f", 11));
  Script(e.keys, {Ext(kScanEnd)});
  ASSERT_TRUE(e.Run(3, 2, 20, 255));
  EXPECT_EQ(e.Last().rowText.substr(2, 12), std::string("a\ab\bc\nd\re\0f ", 12));
  // The cursor is at position 12, behind the 11 bytes, and position 1 is column 3, so it stands in
  // column 14.
  EXPECT_EQ(e.Last().column, 3 + 11);
  // The byte \a in the text must be drawn as a cell, not sounded.
  EXPECT_EQ(e.pc.console.bellCount, 0u);
  for (int x = 3; x <= 22; ++x) EXPECT_EQ(e.Last().rowAttrs[x - 1], kAttrHighlight) << x;
  EXPECT_EQ(e.Last().rowAttrs[1], kAttrNormal);
  EXPECT_EQ(e.Last().rowAttrs[22], kAttrNormal);
  // Nothing outside the field was touched.
  EXPECT_EQ(ConsoleRowText(e.pc.console, 3), std::string(80, ' '));
}

// Keys that change nothing leave the field as it stands; every other key has
// it written again. A mark put into the field behind the editor's back shows
// which.
TEST(EditLine, RedrawsOnlyAfterKeysThatMayChangeTheField) {
  struct Case {
    Key key;
    bool redrawn;
  };
  // The cursor opens on position 1, where Backspace and Ctrl-Left have nothing to do and skip the
  // redraw. Home and Left do not move there either, yet they are expected to redraw.
  const std::vector<Case> cases = {
      {Ch(kKeyEsc), false},      {Ch(kKeyTab), false},        {Ext(kScanUp), false},
      {Ext(kScanIns), false},    {Ch(kKeyBackspace), false},  {Ext(kScanCtrlLeft), false},
      {Ext(kScanHome), true},    {Ext(kScanLeft), true},      {Ext(kScanDel), true},
      {Ext(kScanCtrlEnd), true}, {Ext(kScanCtrlRight), true}, {Ch('z'), true},
  };
  class MarkingBackend : public RecordingBackend {
   public:
    // ReadKeyWord only gets a const console, so the mark needs this pointer; it must be set before
    // EditLine runs.
    Console* console = nullptr;
    std::uint16_t ReadKeyWord(const Console& c, bool pasteAccepted) override {
      std::uint16_t word = RecordingBackend::ReadKeyWord(c, pasteAccepted);
      // The base call has just added the first snapshot, so the mark goes in after the opening
      // draw and before the editor acts on the key under test. The snapshot taken for Enter then
      // shows whether it survived.
      if (seen.size() == 1) ConsoleCell(*console, 2, 1).ch = '*';
      return word;
    }
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(testing::PrintToString(tc.key.word));
    MarkingBackend keys;
    Pc pc;
    pc.backend = &keys;
    keys.console = &pc.console;
    Text text("abc def");
    Script(keys, {tc.key});
    ASSERT_TRUE(EditLine(pc, text, 1, 1, 20, kAttrHighlight, 255));
    EXPECT_EQ(keys.seen.back().rowText[1] == '*', !tc.redrawn);
  }
}

TEST(EditLine, RefusesAFieldThatDoesNotFit) {
  struct Case {
    int column, row, width;
  };
  // Each row breaks a limit of the 80 by 25 screen or has no width. Column 80 with width 2 ends at
  // 81; column 200 with width 100 ends at 299, which would wrap to 43 in eight bits and seem to
  // fit.
  const std::vector<Case> cases = {
      {1, 1, 0},   {80, 1, 2}, {2, 1, 80}, {1, 26, 10},
      {1, 50, 10}, {0, 1, 10}, {1, 0, 10}, {200, 1, 100},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(testing::Message() << tc.column << "," << tc.row << " width " << tc.width);
    Editor e("abcdefgh");
    Console& c = e.pc.console;
    c.cells.fill(Cell{'.', 0x2A});
    ASSERT_TRUE(ConsoleWindow(c, 1, 2, 80, 24));
    ConsoleSetAttr(c, 0x4E);
    ConsoleGotoXY(c, 7, 9);
    const Console before = c;
    Script(e.keys, {});
    // The maximum of 3 is shorter than the text, so a refusal that came after the cut on opening
    // would leave "abc" instead of the whole text.
    EXPECT_FALSE(e.Run(tc.column, tc.row, tc.width, 3));
    EXPECT_EQ(e.text.ToString(), "abcdefgh");
    // An accepted edit turns insert on as it opens, so this shows that the refusal comes before
    // that step.
    EXPECT_FALSE(e.pc.keyboard.insertOn);
    EXPECT_EQ(e.keys.keyReads, 0);
    EXPECT_TRUE(c.cells == before.cells);
    EXPECT_EQ(c.windowLeft, 1);
    EXPECT_EQ(c.windowTop, 2);
    EXPECT_EQ(c.windowRight, 80);
    EXPECT_EQ(c.windowBottom, 24);
    EXPECT_EQ(c.attr, 0x4E);
    EXPECT_EQ(ConsoleWhereX(c), 7);
    EXPECT_EQ(ConsoleWhereY(c), 9);
  }
}

TEST(EditLine, FitsTheScreensEdges) {
  Editor e("abc");
  Script(e.keys, {Ext(kScanEnd)});
  // Columns 78 to 80 hold the three characters. End stops at the maximum, position 3, so the
  // cursor stays in column 80 and does not need an 81st.
  ASSERT_TRUE(e.Run(78, 25, 3, 3));
  EXPECT_EQ(e.Last().rowText.substr(77), "abc");
  EXPECT_EQ(e.Last().column, 80);
}

TEST(EditLine, ClearsTheFieldAndRestoresTheCaller) {
  Editor e("hello");
  Console& c = e.pc.console;
  c.cells.fill(Cell{'.', 0x2A});
  ASSERT_TRUE(ConsoleWindow(c, 1, 2, 80, 24));
  ConsoleSetAttr(c, 0x1E);
  ConsoleGotoXY(c, 5, 7);
  // Insert starts off, yet the ! must go in before "hello", since opening the edit turns insert
  // on. The Ins that follows turns it off again, which is the state checked at the end.
  e.pc.keyboard.insertOn = false;
  Script(e.keys, {Ch('!'), Ext(kScanIns)});
  // Width 78 from column 2 covers columns 2 to 79, leaving one cell on either side to show a write
  // past the field.
  ASSERT_TRUE(e.Run(2, 10, 78, 255, 0x4F));
  EXPECT_EQ(e.text.ToString(), "!hello");
  EXPECT_EQ(e.Last().rowText.substr(1, 6), "!hello");
  // The field is blank in the caller's attribute; its neighbours are not.
  for (int x = 2; x <= 79; ++x) EXPECT_EQ(ConsoleCell(c, x, 10), (Cell{' ', 0x1E})) << x;
  EXPECT_EQ(ConsoleCell(c, 1, 10), (Cell{'.', 0x2A}));
  EXPECT_EQ(ConsoleCell(c, 80, 10), (Cell{'.', 0x2A}));
  EXPECT_EQ(ConsoleRowText(c, 9), std::string(80, '.'));
  EXPECT_EQ(ConsoleRowText(c, 11), std::string(80, '.'));
  EXPECT_EQ(c.windowLeft, 1);
  EXPECT_EQ(c.windowTop, 2);
  EXPECT_EQ(c.windowRight, 80);
  EXPECT_EQ(c.windowBottom, 24);
  EXPECT_EQ(c.attr, 0x1E);
  EXPECT_EQ(ConsoleWhereX(c), 5);
  EXPECT_EQ(ConsoleWhereY(c), 7);
  // The insert state stays as the operator left it.
  EXPECT_FALSE(e.pc.keyboard.insertOn);
}

TEST(EditLine, ReadBiosKeyGivesTheWholeKeyWord) {
  MemoryBackend keys;
  Pc pc;
  pc.backend = &keys;
  // The first word carries both a scan code and a character, unlike the words made by Ch, so a
  // reader that dropped either half would fail.
  keys.Key(KeyWord(0x1E, 'a')).Extended(kScanCtrlLeft);
  EXPECT_EQ(ReadBiosKey(pc), KeyWord(0x1E, 'a'));
  EXPECT_EQ(ReadBiosKey(pc), ExtendedKey(kScanCtrlLeft));
  Beep(pc, 440, 25);
  EXPECT_EQ(keys.tones, (std::vector<RecordedTone>{{440, 25}}));
}

}  // namespace
}  // namespace nimbrel
