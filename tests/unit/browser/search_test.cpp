/*
 * Drives the search dialogue with queued keystrokes, then checks the list window, the screen cells
 * and the snapshots taken at the key reads. Two table tests call BuildComparedText and
 * CenterOnMatch directly; the others run SearchLines from its first question to the returned
 * prompt. Keys are queued first, because SearchLines reads them as it runs. The SearchTest fixture
 * holds one screen of 100 numbered lines, and its helpers replace lines, reset the position and
 * turn the outcome into a line number. A search begins at the current line, so tests that search
 * repeatedly either reset that position or depend on it.
 */
#include "browser/search.h"

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "support/view_search_fixture.h"

namespace nimbrel {
namespace {

using test::ProgramScreen;
using test::SameCells;
using test::ScreenRow;

// ScreenRow gives "" for a blank row, so the text is compared without the blanks that follow it.
constexpr std::string_view kPromptShown = "Enter Command (?=Help) :";

// Mode, case and text typed as the dialogue asks for them.
void TypeSearch(test::SnapshotBackend& keys, std::string_view answers, std::string_view text) {
  // The keys are only queued here; nothing reads them until SearchLines runs, so this call has to
  // come first.
  keys.Type(answers);
  keys.Type(text);
  keys.Key(kKeyEnter);
}

void ExpectWindow(const ListWindow& list, int top, int bottom, int current, int row) {
  EXPECT_EQ(list.TopLine, top);
  EXPECT_EQ(list.BottomLine, bottom);
  EXPECT_EQ(list.CurrentLine, current);
  EXPECT_EQ(list.CursorRow, row);
}

// The dialogue's end: the prompt alone on row 25, the list window active
// with the cursor at its top-left.
void ExpectPromptBack(const Console& c) {
  EXPECT_EQ(ScreenRow(c, 25), kPromptShown);
  EXPECT_EQ(ConsoleCell(c, 1, 25).attr, 0x03);
  // Rows 2 to 24 are the 23 rows of the list. Row 25 lies outside this window, and the cursor is
  // back inside it.
  EXPECT_EQ(c.windowLeft, 1);
  EXPECT_EQ(c.windowTop, 2);
  EXPECT_EQ(c.windowRight, 80);
  EXPECT_EQ(c.windowBottom, 24);
  EXPECT_EQ(c.cursorColumn, 1);
  EXPECT_EQ(c.cursorRow, 2);
}

// Each line is compared in four forms, one for each pairing of codes kept or stripped with case
// kept or folded. The order is strip, fold, cut: 40 a's, a three-character code and 60 b's keep 36
// b's with the code (40 + 3 + 36 = 79) and 39 without it (40 + 39 = 79).
TEST(BuildComparedText, AsStrippedAndFoldedThenCutTo79) {
  const std::string a40(40, 'a'), A40(40, 'A');
  const struct {
    std::string line;
    std::string withCodes, withCodesFolded, stripped, strippedFolded;
  } cases[] = {
      {"", "", "", "", ""},
      {"Hel`0Flo", "Hel`0Flo", "HEL`0FLO", "Hello", "HELLO"},
      // A code cut short by the end of the line takes what is left of it.
      {"ab|0", "ab|0", "AB|0", "ab", "AB"},
      {"ab`", "ab`", "AB`", "ab", "AB"},
      // The first code takes the second back-quote as its background.
      {"``0Fx", "``0Fx", "``0FX", "Fx", "FX"},
      {"|x|yz abc", "|x|yz abc", "|X|YZ ABC", "yz abc", "YZ ABC"},
      // Only "a" to "z" fold.
      {"caf\x82 \x90t\xe9 a-z {}", "caf\x82 \x90t\xe9 a-z {}", "CAF\x82 \x90T\xe9 A-Z {}",
       "caf\x82 \x90t\xe9 a-z {}", "CAF\x82 \x90T\xe9 A-Z {}"},
      // The cut comes after the stripping: the code's three characters
      // leave room for three more of the line.
      {a40 + "`1E" + std::string(60, 'b'), a40 + "`1E" + std::string(36, 'b'),
       A40 + "`1E" + std::string(36, 'B'), a40 + std::string(39, 'b'), A40 + std::string(39, 'B')},
      {std::string(100, 'q'), std::string(79, 'q'), std::string(79, 'Q'), std::string(79, 'q'),
       std::string(79, 'Q')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const struct {
      char mode, fold;
      const std::string& expected;
    } forms[] = {
        {kSearchWithCodes, kSearchCaseSensitive, c.withCodes},
        {kSearchWithCodes, kSearchCaseInsensitive, c.withCodesFolded},
        {kSearchStripCodes, kSearchCaseSensitive, c.stripped},
        {kSearchStripCodes, kSearchCaseInsensitive, c.strippedFolded},
    };
    for (const auto& form : forms) {
      // The old content must be replaced, not appended to; for the empty line, only a real
      // overwrite gives "".
      ShortString<kRowWidth> rowText("leftover");
      BuildComparedText(rowText, c.line, form.mode, form.fold);
      EXPECT_EQ(rowText.ToString(), form.expected) << form.mode << form.fold;
    }
  }
}

// The match goes to row 12 of 23, so top is match - 11, held between 1 and lineCount - 22. Match
// 50 gives 39 to 61. Match 95 would give 84, but 78 is the last full window of 100 lines, so the
// row becomes 95 - 78 + 1 = 18. Matches 12 and 89 are the outermost ones that still centre without
// being held back.
TEST(CenterOnMatch, PlacesTheWindowAroundTheMatch) {
  const struct {
    int lineCount;
    int match;
    int top, bottom, row;
  } cases[] = {
      {100, 50, 39, 61, 12},
      {100, 95, 78, 100, 18},
      {100, 5, 1, 23, 5},
      {100, 12, 1, 23, 12},
      {100, 89, 78, 100, 12},
      {100, 100, 78, 100, 23},
      {100, 1, 1, 23, 1},
      {23, 20, 1, 23, 20},
      {24, 13, 2, 24, 12},
      // Shorter than the window: lines 1 to LineCount.
      {10, 7, 1, 10, 7},
      {1, 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lineCount << " lines, match " << c.match);
    // A new screen for each case, so a highlight drawn for an earlier case cannot satisfy this
    // one.
    ProgramScreen screen{test::NumberedTexts(c.lineCount)};
    CenterOnMatch(screen.pc, screen.list, screen.lines, screen.scratch, c.match);
    ExpectWindow(screen.list, c.top, c.bottom, c.match, c.row);
    const Console& con = screen.pc.console;
    EXPECT_EQ(ScreenRow(con, 2), "Line " + std::to_string(c.top));
    // The title bar takes screen row 1, so window row r is drawn on screen row r + 1.
    EXPECT_EQ(ScreenRow(con, c.row + 1), "Line " + std::to_string(c.match));
    EXPECT_EQ(ConsoleCell(con, 1, c.row + 1).attr, kAttrHighlight);
  }
}

// A file of 100 lines, "Line 1" to "Line 100", with texts to find.
struct SearchTest : ::testing::Test {
  // GoogleTest builds a new fixture for each TEST_F, so lines replaced in one test are not seen by
  // the next.
  ProgramScreen screen{test::NumberedTexts(100)};

  void Put(int i, const std::string& text) {
    // Changing the table does not change the screen; the redraw keeps the two in step for tests
    // that compare cells.
    screen.lines.At(i) = Line(text);
    screen.Redraw();
  }
  void Search(std::string_view answers, std::string_view text) {
    TypeSearch(screen.keys, answers, text);
    SearchLines(screen.pc, screen.list, screen.lines, screen.scratch);
    // A key left over would mean the dialogue ended early, and the next search would read it as an
    // answer.
    EXPECT_TRUE(screen.keys.keys.empty());
  }
  // The line the search selects from line 1, or 0 when nothing moved.
  int Found(std::string_view answers, std::string_view text) {
    screen.Show(1, 1);
    Search(answers, text);
    return screen.list.CurrentLine == 1 && screen.list.CursorRow == 1 ? 0 : screen.list.CurrentLine;
  }
};

TEST_F(SearchTest, FoundLineIsCentredAndHighlighted) {
  const struct {
    int line;
    int top, bottom, row;
  } cases[] = {{50, 39, 61, 12}, {95, 78, 100, 18}, {5, 1, 23, 5}, {12, 1, 23, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    screen.Show(1, 1);
    Put(c.line, "the needle here");
    Search("cs", "needle");
    ExpectWindow(screen.list, c.top, c.bottom, c.line, c.row);
    const Console& con = screen.pc.console;
    EXPECT_EQ(ScreenRow(con, 2), "Line " + std::to_string(c.top));
    EXPECT_EQ(ScreenRow(con, c.row + 1), "the needle here");
    EXPECT_EQ(ConsoleCell(con, 1, c.row + 1).attr, kAttrHighlight);
    EXPECT_EQ(ScreenRow(con, 24), "Line " + std::to_string(c.bottom));
    ExpectPromptBack(con);
    Put(c.line, "Line " + std::to_string(c.line));
  }
}

TEST_F(SearchTest, ModesAndCase) {
  Put(30, "Hel`0Flo");
  Put(40, "HELLO");
  Put(50, "Hello");
  Put(60, "caf\x82");
  Put(70, "CAF\x90");
  const struct {
    std::string answers;
    std::string text;
    int found;
  } cases[] = {
      {"ss", "Hello", 30},
      {"cs", "Hello", 50},
      {"cs", "`0F", 30},
      {"ss", "`0F", 0},
      {"cs", "HELLO", 40},
      {"ci", "hello", 40},
      {"si", "hello", 30},
      {"ci", "`0f", 30},
      {"ci", "hel`", 30},
      // Only "a" to "z" fold: bytes above 127 match exactly.
      {"ci", "caf\x82", 60},
      {"ci", "CAF\x90", 70},
      {"ci", "\x90", 70},
      {"ci", "\x82", 60},
      {"cs", "nowhere", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers + " " + c.text);
    EXPECT_EQ(Found(c.answers, c.text), c.found);
  }
}

TEST_F(SearchTest, OnlyTheFirst79CharactersAreSearched) {
  Put(20, std::string(75, 'x') + "TAIL");
  Put(30, std::string(76, 'x') + "TAIL");
  Put(40, std::string(79, 'y') + "ZED");
  Put(50, std::string(100, 'w'));
  // Stripped: the codes do not count, so the text ends within 79.
  Put(60, "`0F`0F" + std::string(74, 'v') + "END");
  const struct {
    std::string answers;
    std::string text;
    int found;
  } cases[] = {
      {"cs", "xTAIL", 20},
      {"cs", "ZED", 0},
      {"cs", std::string(79, 'w'), 50},
      {"cs", std::string(80, 'w'), 0},
      {"ss", "vEN", 60},
      {"cs", "vEN", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers + " " + c.text);
    EXPECT_EQ(Found(c.answers, c.text), c.found);
  }
}

TEST_F(SearchTest, StartsAtTheCurrentLine) {
  Put(30, "dup");
  Put(60, "dup");
  // The current line itself is searched, so a match on 30 is found at once and only the window
  // moves, from top 20 to 19. Repeating the search stays there; it does not step to the next
  // match.
  screen.Show(20, 30);
  Search("cs", "dup");
  ExpectWindow(screen.list, 19, 41, 30, 12);
  Search("cs", "dup");
  ExpectWindow(screen.list, 19, 41, 30, 12);
  screen.Show(25, 31);
  Search("cs", "dup");
  ExpectWindow(screen.list, 49, 71, 60, 12);
  screen.Show(60, 61);
  Search("cs", "dup");
  ExpectWindow(screen.list, 60, 82, 61, 2);
}

TEST_F(SearchTest, EmptyTextMatchesTheFirstNonEmptyComparedText) {
  Put(1, "");
  Put(2, "`0F|04");
  Put(3, "");
  EXPECT_EQ(Found("cs", ""), 2);
  EXPECT_EQ(Found("ss", ""), 4);
  EXPECT_EQ(Found("si", ""), 4);
}

TEST_F(SearchTest, NoMatchLeavesTheListAsItWas) {
  screen.Show(40, 45);
  // A copy of the whole console; rows 1 to 24 must equal it afterwards, while row 25 is free to
  // change.
  const Console before = screen.pc.console;
  Search("ci", "absent");
  ExpectWindow(screen.list, 40, 62, 45, 6);
  EXPECT_TRUE(SameCells(screen.pc.console, before, 1, 24));
  ExpectPromptBack(screen.pc.console);
}

TEST_F(SearchTest, QuestionsWaitForTheirLettersOnRow25) {
  Put(30, "Hel`0Flo");
  // Keys that do not answer a question are read and passed over; the scan
  // code of Down is "P", of Home "G".
  screen.keys.Type("x\r").Key(kKeyEsc).Extended(kScanDown).Type("i").Extended(kScanHome);
  // This answers the first question. The next pair starts with another c, which is no answer to
  // the case question, and ends with a capital I, which is.
  screen.keys.Type("c");
  screen.keys.Type("cI");
  TypeSearch(screen.keys, "", "hel`0");
  SearchLines(screen.pc, screen.list, screen.lines, screen.scratch);
  ExpectWindow(screen.list, 19, 41, 30, 12);

  const std::vector<Console>& reads = screen.keys.atRead;
  // Seven reads for the mode (six passed over, then c), two for the case, and six for the text:
  // five characters and Enter. An extended key counts as one read.
  ASSERT_EQ(reads.size(), 15u);
  const std::string modeQuestion = "Search String With [C]olor codes or [S]trip Codes?";
  const std::string caseQuestion = "Search String Case [S]ensitive or [I]nsensitive?";
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(ScreenRow(reads[i], 25), modeQuestion) << i;
  EXPECT_EQ(ConsoleCell(reads[0], 1, 25).attr, 0x0F);
  EXPECT_EQ(ConsoleCell(reads[0], 21, 25).attr, 0x03);  // the C in brackets
  for (std::size_t i = 7; i < 9; ++i) EXPECT_EQ(ScreenRow(reads[i], 25), caseQuestion) << i;
  const std::string textPrompt = "Enter String to Search For :";
  EXPECT_EQ(ScreenRow(reads[9], 25), textPrompt);
  EXPECT_EQ(ConsoleCell(reads[9], 1, 25).attr, 0x0E);
  // Each snapshot shows the screen before its key is handled, so the last one has the full text
  // with Enter still to come.
  EXPECT_EQ(ScreenRow(reads[14], 25), textPrompt + " hel`0");
  // The dialogue leaves the title bar and the list alone.
  for (const Console& at : reads) {
    EXPECT_TRUE(SameCells(at, reads[0], 1, 24));
    EXPECT_EQ(ScreenRow(at, 2), "Line 1");
  }
  ExpectPromptBack(screen.pc.console);
}

TEST_F(SearchTest, ScanCodesAnswerAsTheirLetters) {
  Put(30, "Hel`0Flo");
  Put(40, "x`0f");
  const struct {
    std::uint8_t mode, fold;
    std::string text;
    int found;
  } cases[] = {
      {kScanDel, kScanDel, "Hello", 30},   // S, S
      {kScanF9, kScanPgUp, "`0F", 30},     // C, I
      {kScanF9, kScanDel, "`0f", 40},      // C, S
      {kScanDel, kScanPgUp, "hello", 30},  // S, I
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    screen.Show(1, 1);
    screen.keys.Extended(c.mode).Extended(c.fold);
    TypeSearch(screen.keys, "", c.text);
    SearchLines(screen.pc, screen.list, screen.lines, screen.scratch);
    EXPECT_TRUE(screen.keys.keys.empty());
    EXPECT_EQ(screen.list.CurrentLine, c.found);
    // No second half of an extended key may stay pending, or a later read could take it for a key.
    EXPECT_EQ(screen.pc.keyboard.pendingScan, -1);
  }
}

TEST_F(SearchTest, LineInputEdits) {
  // If Esc left the first try in place, the text would be "zzzabd" and match nothing.
  Put(70, "abd");
  // Backspace takes back the c, Esc the whole first try.
  EXPECT_EQ(Found("cs", std::string("zzz\x1b") + "abc\bd"), 70);
}

TEST_F(SearchTest, APasteIsTypedIntoTheTextAndIgnoredAtTheQuestions) {
  screen.Show(1, 1);
  screen.keys.Paste("ci").Type("s").Paste("c").Type("i");
  // Had its line end ended the input, "Li" would find line 1.
  screen.keys.Paste("Li\r\nne 7\t").Paste("0").Key(kKeyEnter);
  SearchLines(screen.pc, screen.list, screen.lines, screen.scratch);
  EXPECT_TRUE(screen.keys.keys.empty());
  EXPECT_EQ(screen.list.CurrentLine, 70);
  EXPECT_FALSE(screen.pc.keyboard.pasteAccepted);
}

// The input holds 126 characters, so the last four of the 130 are read but not echoed.
TEST_F(SearchTest, LongInputStaysOnRow25) {
  screen.Show(1, 1);
  const Console before = screen.pc.console;
  // Past the end of row 25 the echo wraps and scrolls row 25 alone.
  Search("cs", std::string(130, 'k'));
  // Checked at every read, because a scroll of the whole screen during typing could be hidden by a
  // later redraw.
  for (const Console& at : screen.keys.atRead) EXPECT_TRUE(SameCells(at, before, 1, 24));
  // The prompt is 29 characters: 51 echoed on its row, 75 after the scroll.
  EXPECT_EQ(ScreenRow(screen.keys.atRead.back(), 25), std::string(126 - 51, 'k'));
  EXPECT_TRUE(SameCells(screen.pc.console, before, 1, 24));
  ExpectPromptBack(screen.pc.console);
}

TEST(SearchLines, ShortAndEmptyFiles) {
  {
    ProgramScreen screen{{"alpha", "beta", "gamma"}};
    TypeSearch(screen.keys, "cs", "gam");
    SearchLines(screen.pc, screen.list, screen.lines, screen.scratch);
    ExpectWindow(screen.list, 1, 3, 3, 3);
    EXPECT_EQ(ScreenRow(screen.pc.console, 4), "gamma");
    // Below the last line the window stays blank.
    EXPECT_EQ(ScreenRow(screen.pc.console, 5), "");
    ExpectPromptBack(screen.pc.console);
  }
  {
    ProgramScreen screen{{}};
    TypeSearch(screen.keys, "si", "");
    SearchLines(screen.pc, screen.list, screen.lines, screen.scratch);
    EXPECT_TRUE(screen.keys.keys.empty());
    // The empty list's state: bottom and current are 0, one less than the top line, while the
    // cursor row stays 1. The search must return without touching a line.
    ExpectWindow(screen.list, 1, 0, 0, 1);
    ExpectPromptBack(screen.pc.console);
  }
}

}  // namespace
}  // namespace nimbrel
