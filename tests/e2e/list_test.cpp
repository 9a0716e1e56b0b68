// The list on a real terminal: the first screen, moving one line and a
// page, the keys that share their codes, short and empty files.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/harness.h"

namespace nimbrel::e2e {
namespace {

// Waits until line `line` ("Line n") stands highlighted on screen row `row`.
bool WaitForHighlight(PtyProgram& p, int line, int row) {
  return p.WaitFor(
      [&] { return HighlightedRow(p) == row && p.Row(row) == "Line " + std::to_string(line); });
}

// Waits until the window shows lines top..top+22 with `line` highlighted.
bool WaitForPage(PtyProgram& p, int top, int line) {
  const int row = line - top + 2;
  return p.WaitFor([&] {
    return HighlightedRow(p) == row && p.Row(row) == "Line " + std::to_string(line) &&
           p.Row(2) == "Line " + std::to_string(top) &&
           p.Row(24) == "Line " + std::to_string(top + 22);
  });
}

TEST(List, FirstScreenRowsColoursAndHighlight) {
  std::string file = "`0EFirst ~UH\r\n`0CRed ~UH text\r\n";
  file += NumberedLines(30).substr(NumberedLines(2).size());
  LanguageDir dir(file);
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(p.WaitForText(kPrompt)) << p.ScreenText();
  ASSERT_TRUE(p.WaitForText("Line 23"));

  EXPECT_EQ(p.Row(1).rfind(" Nimbrel v1.2 - LANG.TXT", 0), 0u) << p.Row(1);
  EXPECT_NE(p.Row(1).find("30 lines"), std::string::npos) << p.Row(1);
  for (int x = 1; x <= 80; ++x) ASSERT_EQ(p.Cell(x, 1).background, kAnsiRed) << x;

  // Line 1 highlighted without its colour code, its MCI code raw.
  EXPECT_EQ(p.Row(2), "First ~UH");
  EXPECT_EQ(p.Cell(1, 2).background, kAnsiBlue);
  // Line 2 in its colour (light red), the MCI code as a placeholder.
  EXPECT_EQ(p.Row(3), "Red <Handle> text");
  EXPECT_EQ(p.Cell(1, 3).foreground, 9);
  EXPECT_EQ(p.Row(24), "Line 23");
  EXPECT_EQ(p.Row(25), kPrompt);
  EXPECT_FALSE(p.CursorVisible());
  QuitWithoutSaving(p);
}

// Lines wide enough that a repaint of the window would cost far more bytes
// than the shift and two rows of a one-line move.
std::string WideLines(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) {
    std::string line = "Line " + std::to_string(i) + " ";
    line.resize(70, static_cast<char>('a' + i % 26));
    out += line + "\r\n";
  }
  return out;
}

TEST(List, DownPastRow23ShiftsTheList) {
  LanguageDir dir(WideLines(40));
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(p.WaitForText("Line 23 ")) << p.ScreenText();
  for (int i = 0; i < 22; ++i) p.Send(kDown);
  ASSERT_TRUE(p.WaitFor([&] { return HighlightedRow(p) == 24; })) << p.ScreenText();
  EXPECT_EQ(p.Row(24).rfind("Line 23 ", 0), 0u);
  p.Settle();

  const std::size_t before = p.Output().size();
  p.Send(kDown);
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(24).rfind("Line 24 ", 0) == 0; })) << p.ScreenText();
  p.Settle();
  const std::size_t written = p.Output().size() - before;

  EXPECT_EQ(HighlightedRow(p), 24);
  for (int row = 2; row <= 23; ++row) {
    EXPECT_EQ(p.Row(row).rfind("Line " + std::to_string(row) + " ", 0), 0u) << p.Row(row);
    EXPECT_NE(p.Cell(1, row).background, kAnsiBlue) << row;
  }
  // Two rows of 70 characters and a shift, not 23 rows redrawn.
  EXPECT_LT(written, 23u * 70u / 2u) << written << " bytes for a one-line move";
  QuitWithoutSaving(p);
}

TEST(List, PageDownThenPageUp) {
  LanguageDir dir(NumberedLines(60));
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(WaitForHighlight(p, 1, 2)) << p.ScreenText();
  p.Send(kDown);
  p.Send(kDown);
  ASSERT_TRUE(WaitForHighlight(p, 3, 4)) << p.ScreenText();

  p.Send(kPgDn);  // a full page: the selection keeps its row
  ASSERT_TRUE(WaitForPage(p, 24, 26)) << p.ScreenText();
  p.Send(kPgDn);  // fewer than 23 below: the last line on the last row
  ASSERT_TRUE(WaitForPage(p, 38, 60)) << p.ScreenText();
  p.Send(kPgUp);  // a full page back
  ASSERT_TRUE(WaitForPage(p, 15, 37)) << p.ScreenText();
  p.Send(kPgUp);  // TopLine 15: back to the first page, line 1 on row 1
  ASSERT_TRUE(WaitForPage(p, 1, 1)) << p.ScreenText();
  QuitWithoutSaving(p);
}

TEST(List, LettersAndAltKeysShareTheMoveCodes) {
  LanguageDir dir(NumberedLines(60));
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(WaitForHighlight(p, 1, 2)) << p.ScreenText();
  const struct {
    const char* name;
    std::string_view keys;
    int line;
    int row;
  } steps[] = {
      {"p", "p", 2, 3},
      {"P", "P", 3, 4},
      {"Alt+F9", "\x1b[20;3~", 4, 5},
      {"H", "H", 3, 4},
      {"Alt+F1", "\x1b[1;3P", 2, 3},
      {"q", "q", 25, 3},
      {"I", "I", 2, 3},
      {"Alt+F10", "\x1b[21;3~", 25, 3},
      {"Alt+F2", "\x1b[1;3Q", 2, 3},
      {"Q", "Q", 25, 3},
      {"h", "h", 24, 2},
      {"i", "i", 1, 2},
  };
  for (const auto& s : steps) {
    p.Send(s.keys);
    ASSERT_TRUE(WaitForHighlight(p, s.line, s.row)) << s.name << "\n" << p.ScreenText();
  }
  QuitWithoutSaving(p);
}

TEST(List, TheEndsOfTheFileBeep) {
  LanguageDir dir(NumberedLines(3));
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(WaitForHighlight(p, 1, 2)) << p.ScreenText();
  p.Settle();
  auto bells = [&] { return std::count(p.Output().begin(), p.Output().end(), '\a'); };
  const auto before = bells();
  p.Send(kUp);
  ASSERT_TRUE(p.WaitFor([&] { return bells() == before + 1; })) << "no tone at line 1";
  p.Send(kDown);
  p.Send(kDown);
  p.Send(kDown);  // line 3 is the last
  ASSERT_TRUE(p.WaitFor([&] { return bells() == before + 2; })) << "no tone at the last line";
  EXPECT_TRUE(WaitForHighlight(p, 3, 4));
  // A short file leaves the rows below its lines blank.
  for (int row = 5; row <= 24; ++row) EXPECT_EQ(p.Row(row), "") << row;
  QuitWithoutSaving(p);
}

TEST(List, EmptyFileShowsAnEmptyListAndOnlyBeeps) {
  LanguageDir dir("");
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(p.WaitForText(kPrompt)) << p.ScreenText();
  p.Send(kDown);
  p.Send(kPgDn);
  p.Send(kUp);
  p.Send(kPgUp);
  p.Send("\r");
  p.Settle();
  EXPECT_EQ(HighlightedRow(p), 0);
  for (int row = 2; row <= 24; ++row) EXPECT_EQ(p.Row(row), "") << row;
  EXPECT_FALSE(p.CursorVisible());
  QuitWithoutSaving(p);
  EXPECT_EQ(dir.Read(dir.Name()), "");
}

// Keys held at an end of the file never leave the program behind the
// keyboard: a tone is left out while keys wait, so an Up after 3,000 Downs
// at the last line acts at once (the deadline is one only a queue of
// tones, 30 seconds of them, could miss).
TEST(List, AnUpAfterThousandsOfDownsAtTheLastLineActsAtOnce) {
  LanguageDir dir(NumberedLines(3));
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(WaitForHighlight(p, 1, 2)) << p.ScreenText();
  p.Send(kDown);
  p.Send(kDown);
  ASSERT_TRUE(WaitForHighlight(p, 3, 4)) << p.ScreenText();
  std::string downs;
  for (int i = 0; i < 3000; ++i) downs += kDown;
  p.Send(downs);
  p.Send(kUp);
  ASSERT_TRUE(WaitForHighlight(p, 2, 3)) << p.ScreenText();
  QuitWithoutSaving(p);
}

}  // namespace
}  // namespace nimbrel::e2e
