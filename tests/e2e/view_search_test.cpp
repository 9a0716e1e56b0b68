// The View and the search on a real terminal: the preview and leaving it,
// a search that finds its line and one that finds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "e2e/harness.h"

namespace nimbrel::e2e {
namespace {

constexpr std::string_view kHeader = "String Will Look Like :";

bool WaitForHighlight(PtyProgram& p, std::string_view text, int row) {
  return p.WaitFor([&] { return HighlightedRow(p) == row && p.Row(row) == text; });
}

std::vector<std::string> Rows(const PtyProgram& p, int first, int last) {
  std::vector<std::string> rows;
  for (int row = first; row <= last; ++row) rows.push_back(p.Row(row));
  return rows;
}

std::size_t Bells(const PtyProgram& p) {
  return static_cast<std::size_t>(std::count(p.Output().begin(), p.Output().end(), '\a'));
}

// Lines 1 and 2 of the file, then "Line 3" on.
std::string FileWith(std::string_view first, std::string_view second, int count) {
  std::string file(first);
  file += "\r\n";
  file += second;
  file += "\r\n";
  return file + NumberedLines(count).substr(NumberedLines(2).size());
}

TEST(View, LineBreakCodeThenDownRedrawsAndMoves) {
  LanguageDir dir(FileWith("12345Hello~SMWorld", "second", 30));
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(WaitForHighlight(p, "12345Hello~SMWorld", 2)) << p.ScreenText();
  const std::string title = p.Row(1);

  p.Send("v");
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(3) == kHeader && p.Row(5) == "World"; }))
      << p.ScreenText();
  EXPECT_EQ(p.Row(2), "");
  EXPECT_EQ(p.Row(4), "Hello");
  for (int row = 6; row <= 24; ++row) EXPECT_EQ(p.Row(row), "") << row;
  EXPECT_EQ(p.Row(1), title);
  EXPECT_EQ(p.Row(25), kPrompt);

  // Down ends the preview and then moves down as at the list.
  p.Send(kDown);
  ASSERT_TRUE(WaitForHighlight(p, "second", 3)) << p.ScreenText();
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(24) == "Line 23"; })) << p.ScreenText();
  EXPECT_EQ(p.Row(2), "12345HelloWorld");  // a normal row: the list shows ~SM as nothing
  EXPECT_EQ(p.Row(25), kPrompt);
  QuitWithoutSaving(p);
}

TEST(View, CommentLineShowsItsNoteAndEscOnlyEndsThePreview) {
  LanguageDir dir(FileWith("first", ";12345~SG comment", 30));
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(WaitForHighlight(p, "first", 2)) << p.ScreenText();
  p.Send(kDown);
  ASSERT_TRUE(WaitForHighlight(p, ";12345~SG comment", 3)) << p.ScreenText();
  p.Settle();
  const std::vector<std::string> list = Rows(p, 1, 25);
  const std::size_t bells = Bells(p);

  p.Send(kShiftF3);
  ASSERT_TRUE(p.WaitForText("This line is a comment and is ignored By Vantrell")) << p.ScreenText();
  EXPECT_EQ(p.Row(3), kHeader);
  EXPECT_EQ(p.Row(4), "This line is a comment and is ignored By Vantrell");

  p.Send("\x1b");
  ASSERT_TRUE(WaitForHighlight(p, ";12345~SG comment", 3)) << p.ScreenText();
  p.Settle();
  EXPECT_EQ(Rows(p, 1, 25), list);
  EXPECT_EQ(Bells(p), bells);  // the code of a comment line does not sound
  QuitWithoutSaving(p);
}

TEST(Search, FoundLineIsCentredAndHighlighted) {
  std::string file = NumberedLines(60);
  const std::string line40 = "Line 40\r\n";
  file.replace(file.find(line40), line40.size(), "find `0EMe here\r\n");
  LanguageDir dir(file);
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(WaitForHighlight(p, "Line 1", 2)) << p.ScreenText();

  p.Send("s");
  ASSERT_TRUE(p.WaitForText("Search String With [C]olor codes or [S]trip Codes?"))
      << p.ScreenText();
  p.Send("s");
  ASSERT_TRUE(p.WaitForText("Search String Case [S]ensitive or [I]nsensitive?")) << p.ScreenText();
  p.Send("i");
  ASSERT_TRUE(p.WaitForText("Enter String to Search For :")) << p.ScreenText();
  p.Send("FIND ME");
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(25) == "Enter String to Search For : FIND ME"; }))
      << p.ScreenText();
  p.Send("\r");

  // Line 40 on the middle row of the window 29 to 51.
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(25) == kPrompt; })) << p.ScreenText();
  ASSERT_TRUE(WaitForHighlight(p, "find Me here", 13)) << p.ScreenText();
  EXPECT_EQ(p.Row(2), "Line 29");
  EXPECT_EQ(p.Row(24), "Line 51");
  QuitWithoutSaving(p);
}

TEST(Search, NothingFoundLeavesTheScreenAsItWas) {
  LanguageDir dir(FileWith("the first", "second", 60));
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(WaitForHighlight(p, "the first", 2)) << p.ScreenText();
  p.Send(kDown);
  p.Send(kDown);
  ASSERT_TRUE(WaitForHighlight(p, "Line 3", 4)) << p.ScreenText();
  p.Settle();
  const std::vector<std::string> before = Rows(p, 1, 25);

  // Del opens the search and answers S to the first question.
  p.Send(kDel);
  ASSERT_TRUE(p.WaitForText("[S]trip Codes?")) << p.ScreenText();
  p.Send(kDel);
  ASSERT_TRUE(p.WaitForText("[I]nsensitive?")) << p.ScreenText();
  p.Send("S");
  ASSERT_TRUE(p.WaitForText("Enter String to Search For :")) << p.ScreenText();
  // The first line holds it, but it is above the current line.
  p.Send("first\r");
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(25) == kPrompt; })) << p.ScreenText();
  p.Settle();
  EXPECT_EQ(Rows(p, 1, 25), before);
  EXPECT_EQ(HighlightedRow(p), 4);
  QuitWithoutSaving(p);
}

}  // namespace
}  // namespace nimbrel::e2e
