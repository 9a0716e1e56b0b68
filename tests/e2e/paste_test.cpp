// Pastes and the too-small notice on a real terminal: a paste is typed only
// where text is being typed, and nothing acts while the screen is hidden.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>

#include "e2e/harness.h"

namespace nimbrel::e2e {
namespace {

constexpr std::string_view kPasteOn = "\x1b[?2004h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";

// Text as a terminal in bracketed-paste mode sends it.
std::string Pasted(std::string_view text) { return "\x1b[200~" + std::string(text) + "\x1b[201~"; }

long Bells(const PtyProgram& p) { return std::count(p.Output().begin(), p.Output().end(), '\a'); }

TEST(Paste, IntoTheEditorIsTypedAndItsLineEndsDropped) {
  LanguageDir dir("Hello world\r\nSecond line\r\n");
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(p.WaitForText("Hello world")) << p.ScreenText();
  EXPECT_NE(p.Output().find(kPasteOn), std::string::npos);
  p.Send("\r");
  ASSERT_TRUE(p.WaitFor([&] { return p.CursorVisible() && p.CursorRow() == 2; }));
  // é arrives as UTF-8 and is typed as its CP437 byte.
  p.Send(Pasted("one\r\ntwo\t\xc3\xa9 \r"));
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(2) == "onetwoé Hello world" && p.CursorColumn() == 9; }))
      << p.ScreenText();
  EXPECT_TRUE(p.CursorVisible());  // still editing
  p.Send("\r");
  ASSERT_TRUE(p.WaitFor([&] { return !p.CursorVisible(); }));
  p.Send("\x1b");
  ASSERT_TRUE(p.WaitForText("(y/N)")) << p.ScreenText();
  p.Send("y");
  EXPECT_EQ(p.WaitExit().code, 0);
  EXPECT_EQ(dir.Read(dir.Name()), "onetwo\x82 Hello world\r\nSecond line\r\n");
  // The mode is switched off again on the way out.
  EXPECT_GT(p.Output().rfind(kPasteOff), p.Output().rfind(kPasteOn));
}

// A paste far longer than the line is typed up to the line's 255
// characters, and the rest dropped with one tone: the editor takes the next
// key at once, not after a tone for every character that didn't fit.
TEST(Paste, ALongPasteIntoTheEditorCostsOneTone) {
  LanguageDir dir("Short\r\nSecond line\r\n");
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(p.WaitForText("Second line")) << p.ScreenText();
  p.Send("\r\x1b[F");
  ASSERT_TRUE(p.WaitFor([&] { return p.CursorVisible() && p.CursorColumn() == 6; }));
  const long before = Bells(p);
  p.Send(Pasted(std::string(10000, 'p')));
  p.Send("\r");
  ASSERT_TRUE(p.WaitFor([&] { return !p.CursorVisible(); }, 3s)) << "the editor is still busy";
  EXPECT_EQ(Bells(p) - before, 1);
  p.Send("\x1b");
  ASSERT_TRUE(p.WaitForText("(y/N)")) << p.ScreenText();
  p.Send("y");
  EXPECT_EQ(p.WaitExit().code, 0);
  EXPECT_EQ(dir.Read(dir.Name()), "Short" + std::string(250, 'p') + "\r\nSecond line\r\n");
}

TEST(Paste, IntoTheSearchTextIsTypedAndDoesNotEndIt) {
  LanguageDir dir(NumberedLines(30));
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(p.WaitForText("Line 23")) << p.ScreenText();
  p.Send("s");
  ASSERT_TRUE(p.WaitForText("olor codes or")) << p.ScreenText();
  p.Send(Pasted("cs"));  // no answer to the questions
  p.Send("s");
  ASSERT_TRUE(p.WaitForText("nsensitive?")) << p.ScreenText();
  p.Send("i");
  ASSERT_TRUE(p.WaitForText("Enter String to Search For :")) << p.ScreenText();
  // Had the line end ended the input, "line" would match line 1.
  p.Send(Pasted("line\r\n 25"));
  ASSERT_TRUE(p.WaitForText("Enter String to Search For : line 25")) << p.ScreenText();
  p.Send("\r");
  ASSERT_TRUE(p.WaitFor([&] { return HighlightedRow(p) == 19 && p.Row(25) == kPrompt; }))
      << p.ScreenText();
  EXPECT_EQ(p.Row(19), "Line 25");
  QuitWithoutSaving(p);
}

TEST(Paste, InTheListIsIgnoredWhole) {
  LanguageDir dir(NumberedLines(30));
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(p.WaitForText("Line 23")) << p.ScreenText();
  const std::string before = p.ScreenText();
  // Typed, these would edit line 1, open the help and a search, and end.
  p.Send(Pasted("second line\r?s qqq\x1b"));
  p.Send(kDown);
  ASSERT_TRUE(p.WaitFor([&] { return HighlightedRow(p) == 3; })) << p.ScreenText();
  EXPECT_EQ(p.Row(2), "Line 1");
  EXPECT_EQ(p.Row(25), kPrompt);
  EXPECT_FALSE(p.CursorVisible());
  p.Send(kUp);
  ASSERT_TRUE(p.WaitFor([&] { return p.ScreenText() == before; })) << p.ScreenText();
  QuitWithoutSaving(p);
  EXPECT_EQ(dir.Read(dir.Name()), NumberedLines(30));
}

TEST(Paste, ModeIsSwitchedOffWhenASignalEndsTheProgram) {
  LanguageDir dir("one\r\n");
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(p.WaitForText("one")) << p.ScreenText();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.WaitExit().code, 128 + SIGTERM);
  ASSERT_NE(p.Output().find(kPasteOn), std::string::npos);
  EXPECT_GT(p.Output().rfind(kPasteOff), p.Output().rfind(kPasteOn));
}

TEST(TooSmall, EscWhileTheNoticeShowsDoesNothing) {
  LanguageDir dir("Alpha line\r\nBeta line\r\n");
  RunOptions options = RunIn(dir);
  options.rows = 20;
  options.columns = 60;
  PtyProgram p(options);
  ASSERT_TRUE(p.WaitForText("This terminal is 60x20.")) << p.ScreenText();
  p.Send("\x1b");
  ASSERT_TRUE(p.WaitFor([&] { return Bells(p) == 1; })) << "no bell for the dropped Esc";
  p.Send(Pasted("\x1b"));  // a paste is dropped too, with its own bell
  ASSERT_TRUE(p.WaitFor([&] { return Bells(p) == 2; })) << "no bell for the dropped paste";
  p.Resize(25, 80);
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(25) == kPrompt && HighlightedRow(p) == 2; }))
      << p.ScreenText();
  EXPECT_EQ(p.ScreenText().find("(y/N)"), std::string::npos);
  QuitWithoutSaving(p);
  EXPECT_EQ(Bells(p), 2);
}

}  // namespace
}  // namespace nimbrel::e2e
