// The Windows build, nimbrel.exe, under Wine on a pseudo-terminal: Wine's
// console draws on the terminal, which is read back through libvterm as in
// the Linux end-to-end tests. The keys go in as an xterm sends them and
// Wine's console turns them into key events, as Windows' console would
// give them.
//
// What Wine's console can't show, and these tests therefore leave to the
// console backend's own tests:
// - Wine takes the console's VT mode but shows the sequences as text, so
//   the program draws through the console's cells there: the VT frames
//   (exact RGB colours, blink) are tested by replaying them through
//   libvterm (tests/terminal/console_vt_caps_test.cpp).
// - Wine's console shows attribute 7 in the terminal's default colours.
// - Wine's console gives no bracketed paste: it turns the markers into
//   empty key events. Pastes are tested on the key reader.
// - Wine's console keeps the terminal's size from its start: a resize is
//   not seen.
// - Closing the window, logoff and shutdown have no Wine counterpart on a
//   terminal; Ctrl+C sent from outside (SIGINT to Wine) takes the same way
//   through the control handler.
// - Wine's tone call rings the terminal's bell and returns at once; the
//   program keeps the tone's time itself. The console's own bell character
//   (a key held off while the console is too small) Wine drops.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"

namespace nimbrel::e2e {
namespace {

// Wine starts in some seconds when its prefix is new, then in well under one.
constexpr std::chrono::milliseconds kWineDeadline = 30s;

RunOptions UnderWine(const LanguageDir& dir, std::vector<std::string> args) {
  RunOptions options;
  options.launcher = {NIMBREL_WINE};
  options.args = std::move(args);
  options.workingDirectory = dir.Path();
  // Wine keeps its own files under HOME: the prefix's, not the test's.
  options.environment = {std::string("WINEPREFIX=") + NIMBREL_WINEPREFIX, "WINEDEBUG=-all",
                         std::string("HOME=") + NIMBREL_WINEPREFIX};
  return options;
}

RunOptions OnFile(const LanguageDir& dir) { return UnderWine(dir, {dir.Name()}); }

bool ShowsList(const PtyProgram& p, int top, int current) {
  for (int row = 2; row <= 24; ++row) {
    const int line = top + row - 2;
    if (p.Row(row) != "Line " + std::to_string(line)) return false;
    if ((p.Cell(1, row).background == kAnsiBlue) != (line == current)) return false;
  }
  return p.Row(25) == kPrompt;
}

bool WaitForList(PtyProgram& p, int top, int current,
                 std::chrono::milliseconds deadline = kDefaultDeadline) {
  return p.WaitFor([&] { return ShowsList(p, top, current); }, deadline);
}

// Esc, then the answer to the save question; the exit status.
int Quit(PtyProgram& p, std::string_view answer) {
  p.Send("\x1b");
  EXPECT_TRUE(p.WaitForText("(y/N)")) << p.ScreenText();
  p.Send(answer);
  const ExitResult result = p.WaitExit(kWineDeadline);
  EXPECT_TRUE(result.finished);
  return result.code;
}

TEST(Wine, FirstScreenShowsTheListInItsColours) {
  std::string file = "`0EFirst ~UH\r\n`0CRed ~UH text\r\n";
  file += NumberedLines(30).substr(NumberedLines(2).size());
  LanguageDir dir(file);
  PtyProgram p(OnFile(dir));
  ASSERT_TRUE(p.WaitForText(kPrompt, kWineDeadline)) << p.ScreenText();
  ASSERT_TRUE(p.WaitForText("Line 23"));
  EXPECT_EQ(p.Row(1).rfind(" Nimbrel v1.2 - LANG.TXT", 0), 0u) << p.Row(1);
  EXPECT_NE(p.Row(1).find("30 lines"), std::string::npos) << p.Row(1);
  for (int x = 1; x <= 80; ++x) ASSERT_EQ(p.Cell(x, 1).background, kAnsiRed) << x;
  EXPECT_EQ(p.Cell(1, 1).foreground, 15);
  EXPECT_EQ(p.Row(2), "First ~UH");
  EXPECT_EQ(p.Cell(1, 2).background, kAnsiBlue);
  EXPECT_EQ(p.Cell(1, 2).foreground, 15);
  EXPECT_EQ(p.Row(3), "Red <Handle> text");
  EXPECT_EQ(p.Cell(1, 3).foreground, 9);
  EXPECT_EQ(p.Row(24), "Line 23");
  EXPECT_EQ(p.Row(25), kPrompt);
  EXPECT_FALSE(p.CursorVisible());
  EXPECT_EQ(dir.Read("LANGUAGE.BAK"), file);
  EXPECT_EQ(Quit(p, "n"), 0);
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_EQ(dir.Read(dir.Name()), file);
}

TEST(Wine, MovesTheirSharedKeysAndTheTonesAtTheEnds) {
  LanguageDir dir(NumberedLines(100));
  PtyProgram p(OnFile(dir));
  ASSERT_TRUE(WaitForList(p, 1, 1, kWineDeadline)) << p.ScreenText();
  // Up at the first line: a tone, nothing moves.
  p.Send(kUp);
  ASSERT_TRUE(p.WaitFor([&] { return p.Bells() == 1; })) << p.Bells();
  const struct {
    const char* name;
    std::string_view key;
    int top, current;
  } steps[] = {
      {"Down", kDown, 1, 2},
      {"P", "p", 1, 3},
      {"Alt+F9", "\x1b[20;3~", 1, 4},
      {"PgDn", kPgDn, 24, 27},
      {"Q", "Q", 47, 50},
      {"Alt+F2", "\x1b[1;3Q", 24, 27},
      {"PgUp", kPgUp, 1, 4},
      {"H", "h", 1, 3},
      {"Alt+F1", "\x1b[1;3P", 1, 2},
      {"Up", kUp, 1, 1},
      {"Alt+F10", "\x1b[21;3~", 24, 24},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    p.Send(step.key);
    ASSERT_TRUE(WaitForList(p, step.top, step.current)) << p.ScreenText();
  }
  EXPECT_EQ(p.Bells(), 1);
  EXPECT_EQ(Quit(p, "n"), 0);
}

TEST(Wine, AnEditSavedGivesTheFileExactly) {
  LanguageDir dir("First line\r\nSecond line\nstill second\r\nThird");
  PtyProgram p(OnFile(dir));
  ASSERT_TRUE(p.WaitForText(kPrompt, kWineDeadline)) << p.ScreenText();
  p.Send(kDown);
  p.Send("\r");
  ASSERT_TRUE(p.WaitFor([&] { return p.CursorVisible(); })) << p.ScreenText();
  // End, Backspace over "second", then new text, Home and a word inserted.
  p.Send("\x1b[F");
  for (int i = 0; i < 6; ++i) p.Send("\x7f");
  p.Send("2nd\x1b[HThe \r");
  ASSERT_TRUE(p.WaitFor([&] { return !p.CursorVisible() && p.Row(25) == kPrompt; }))
      << p.ScreenText();
  EXPECT_EQ(Quit(p, "y"), 0);
  EXPECT_EQ(dir.Read(dir.Name()), "First line\r\nThe Second line\nstill 2nd\r\nThird\r\n");
  EXPECT_EQ(dir.Read("LANGUAGE.BAK"), "First line\r\nSecond line\nstill second\r\nThird\r\n");
  EXPECT_TRUE(p.WaitForText("Don't Forget to Compile!")) << p.ScreenText();
}

TEST(Wine, TheViewShowsTheLineAsTheBoardDoesAndAKeyReturns) {
  LanguageDir dir("0001 `1EHello~SMWorld\r\n" + NumberedLines(30).substr(NumberedLines(1).size()));
  PtyProgram p(OnFile(dir));
  ASSERT_TRUE(p.WaitForText(kPrompt, kWineDeadline)) << p.ScreenText();
  p.Send("v");
  ASSERT_TRUE(p.WaitFor([&] {
    return p.ScreenText().find("Hello") != std::string::npos &&
           p.ScreenText().find("0001") == std::string::npos;
  })) << p.ScreenText();
  int helloRow = 0;
  for (int row = 1; row <= 25; ++row) {
    if (p.Row(row).find("Hello") != std::string::npos) helloRow = row;
  }
  ASSERT_GT(helloRow, 0);
  EXPECT_EQ(p.Row(helloRow + 1).find("World"), 0u) << p.ScreenText();
  // Shift+F3 also opens it; Down returns and moves.
  p.Send(kDown);
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(3) == "Line 2" && HighlightedRow(p) == 3; }))
      << p.ScreenText();
  p.Send(kShiftF3);
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(3) != "Line 2"; })) << p.ScreenText();
  p.Send("x");
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(3) == "Line 2" && HighlightedRow(p) == 3; }))
      << p.ScreenText();
  EXPECT_EQ(Quit(p, "n"), 0);
}

TEST(Wine, TheHelpAndTheChart) {
  LanguageDir dir(NumberedLines(40));
  PtyProgram p(OnFile(dir));
  ASSERT_TRUE(WaitForList(p, 1, 1, kWineDeadline)) << p.ScreenText();
  p.Send("\x1b[15~");  // F5
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(23) == " *** End Of Help - Press Enter"; }))
      << p.ScreenText();
  EXPECT_EQ(p.Row(4), "Down Arrow  - Move down one string");
  p.Send(kDown);
  ASSERT_TRUE(WaitForList(p, 1, 2)) << p.ScreenText();

  // Alt+7 opens the chart: twelve pages, one key each, then the list.
  p.Send(
      "\x1b"
      "7");
  ASSERT_TRUE(p.WaitFor([&] { return !ShowsList(p, 1, 2); })) << p.ScreenText();
  for (int page = 1; page < 12; ++page) {
    p.Send(" ");
    ASSERT_FALSE(WaitForList(p, 1, 2, 300ms)) << "back after " << page << " keys";
  }
  p.Send(" ");
  ASSERT_TRUE(WaitForList(p, 1, 2)) << p.ScreenText();
  EXPECT_EQ(Quit(p, "n"), 0);
}

TEST(Wine, SearchFindsTheLineAndCentresIt) {
  std::string file = NumberedLines(60);
  const std::string line40 = "Line 40\r\n";
  file.replace(file.find(line40), line40.size(), "find `0EMe here\r\n");
  LanguageDir dir(file);
  PtyProgram p(OnFile(dir));
  ASSERT_TRUE(p.WaitForText(kPrompt, kWineDeadline)) << p.ScreenText();
  p.Send(kDel);  // the search, and S to the first question
  ASSERT_TRUE(p.WaitForText("[S]trip Codes?")) << p.ScreenText();
  p.Send("s");
  ASSERT_TRUE(p.WaitForText("[I]nsensitive?")) << p.ScreenText();
  p.Send("i");
  ASSERT_TRUE(p.WaitForText("Enter String to Search For :")) << p.ScreenText();
  p.Send("FIND ME\r");
  ASSERT_TRUE(p.WaitFor([&] {
    return p.Row(25) == kPrompt && p.Row(13) == "find Me here" && HighlightedRow(p) == 13;
  })) << p.ScreenText();
  EXPECT_EQ(p.Row(2), "Line 29");
  EXPECT_EQ(p.Row(24), "Line 51");
  EXPECT_EQ(Quit(p, "n"), 0);
}

TEST(Wine, InsSwitchesTheEditorToOverwriteAndALargerConsoleShowsTheScreenTopLeft) {
  LanguageDir dir("abcdef\r\n" + NumberedLines(30).substr(NumberedLines(1).size()));
  RunOptions options = OnFile(dir);
  options.rows = 30;
  options.columns = 100;
  PtyProgram p(options);
  ASSERT_TRUE(p.WaitForText(kPrompt, kWineDeadline)) << p.ScreenText();
  EXPECT_EQ(p.Row(25), kPrompt);
  EXPECT_EQ(p.Cell(80, 1).background, kAnsiRed);
  EXPECT_NE(p.Cell(81, 1).background, kAnsiRed);
  for (int row = 26; row <= 30; ++row) EXPECT_EQ(p.Row(row), "") << row;
  // Home, X inserted; Ins, then Y over the next character; Ins again, Z
  // inserted.
  p.Send("\r\x1b[HX\x1b[2~Y\x1b[2~Z\r");
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(2) == "XYZbcdef" && p.Row(25) == kPrompt; }))
      << p.ScreenText();
  EXPECT_EQ(Quit(p, "y"), 0);
  EXPECT_EQ(dir.Read(dir.Name()).substr(0, 10), "XYZbcdef\r\n");
}

TEST(Wine, ASecondStartReplacesTheBackup) {
  LanguageDir dir("First line\r\n");
  for (const char* content : {"First line\r\n", "Second start\r\n"}) {
    SCOPED_TRACE(content);
    {
      std::ofstream out(dir.File(), std::ios::binary | std::ios::trunc);
      out << content;
    }
    PtyProgram p(OnFile(dir));
    ASSERT_TRUE(p.WaitForText(kPrompt, kWineDeadline)) << p.ScreenText();
    EXPECT_EQ(Quit(p, "n"), 0);
    EXPECT_EQ(dir.Read("LANGUAGE.BAK"), content);
  }
}

TEST(Wine, ExitStatuses) {
  LanguageDir dir("one\r\n");
  {
    PtyProgram p(UnderWine(dir, {}));
    const ExitResult result = p.WaitExit(kWineDeadline);
    EXPECT_EQ(result.code, 255);
    EXPECT_NE(p.ScreenText().find("SYNTAX:"), std::string::npos) << p.ScreenText();
  }
  {
    PtyProgram p(UnderWine(dir, {dir.Name(), "two"}));
    EXPECT_EQ(p.WaitExit(kWineDeadline).code, 255);
  }
  {
    PtyProgram p(UnderWine(dir, {"MISSING.TXT"}));
    EXPECT_EQ(p.WaitExit(kWineDeadline).code, 2);
    EXPECT_NE(p.ScreenText().find("Runtime error 2"), std::string::npos) << p.ScreenText();
  }
  {
    PtyProgram p(UnderWine(dir, {"NO_DIR/LANG.TXT"}));
    EXPECT_EQ(p.WaitExit(kWineDeadline).code, 3);
  }
}

TEST(Wine, AReadOnlyFileIsRefusedWith5AndTheLinesRescued) {
  LanguageDir dir("First line\r\n");
  ASSERT_EQ(chmod(dir.File().c_str(), 0444), 0);
  PtyProgram p(OnFile(dir));
  ASSERT_TRUE(p.WaitForText(kPrompt, kWineDeadline)) << p.ScreenText();
  p.Send("\r\x1b[F!\r");
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(2) == "First line!" && p.Row(25) == kPrompt; }))
      << p.ScreenText();
  EXPECT_EQ(Quit(p, "y"), 5);
  EXPECT_NE(p.ScreenText().find("Runtime error 5"), std::string::npos) << p.ScreenText();
  EXPECT_EQ(dir.Read(dir.Name()), "First line\r\n");
  EXPECT_EQ(dir.Read("LANG.TXT.save"), "First line!\r\n");
}

// Wine's file calls take names past the old limit without the long-name
// prefix, so this shows the save by a short name in a deep directory
// working end to end; the prefix the whole name needs on Windows is tested
// on the names themselves (tests/unit/platform/windows/).
TEST(Wine, AShortNameInADeepCurrentDirectorySavesAndLeavesNoTemporaryFile) {
  LanguageDir dir("");
  // Z: and the Unix path: deep enough that the temporary names beside the
  // file pass the limit, and no deeper than Wine's ReplaceFileW takes (it
  // makes a name of its own there within the old limit).
  std::filesystem::path deep = dir.Path();
  for (char part = 'a'; deep.string().size() + 2 < 242; ++part) {
    deep /= std::string(std::min<std::size_t>(40, 242 - 2 - deep.string().size() - 1), part);
  }
  std::filesystem::create_directories(deep);
  {
    std::ofstream out(deep / "LANG.TXT", std::ios::binary);
    out << "First line\r\n";
  }
  RunOptions options = UnderWine(dir, {"LANG.TXT"});
  options.workingDirectory = deep;
  PtyProgram p(options);
  ASSERT_TRUE(p.WaitForText(kPrompt, kWineDeadline)) << p.ScreenText();
  p.Send("\r\x1b[F!\r");
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(2) == "First line!" && p.Row(25) == kPrompt; }))
      << p.ScreenText();
  EXPECT_EQ(Quit(p, "y"), 0);
  EXPECT_EQ(Entries(deep), (std::vector<std::string>{"LANG.TXT", "LANGUAGE.BAK"}));
  std::ifstream saved(deep / "LANG.TXT", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "First line!\r\n");
}

TEST(Wine, ANameWithAStreamPartIsRefusedBeforeAnythingIsWritten) {
  LanguageDir dir("First line\r\n");
  PtyProgram p(UnderWine(dir, {dir.Name() + ":notes"}));
  const ExitResult result = p.WaitExit(kWineDeadline);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(p.ScreenText().find("LANG.TXT:notes is a stream of a file"), std::string::npos)
      << p.ScreenText();
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"LANG.TXT"});
  EXPECT_EQ(dir.Read(dir.Name()), "First line\r\n");
}

TEST(Wine, AForcedEndAfterAnEditLeavesTheRescueFile) {
  LanguageDir dir("First line\r\nSecond line\r\n");
  PtyProgram p(OnFile(dir));
  ASSERT_TRUE(p.WaitForText(kPrompt, kWineDeadline)) << p.ScreenText();
  p.Send("\r\x1b[F?\r");
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(2) == "First line?" && p.Row(25) == kPrompt; }))
      << p.ScreenText();
  // Wine gives SIGINT to the program as Ctrl+C from outside: the control
  // handler's way, as Ctrl+Break on Windows.
  p.Signal(SIGINT);
  const ExitResult result = p.WaitExit(kWineDeadline);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.code, 130);
  EXPECT_EQ(dir.Read(dir.Name()), "First line\r\nSecond line\r\n");
  EXPECT_EQ(dir.Read("LANG.TXT.save"), "First line?\r\nSecond line\r\n");
  EXPECT_TRUE(p.CursorVisible());
}

TEST(Wine, ASmallConsoleShowsTheNoticeAndHoldsKeysOff) {
  LanguageDir dir(NumberedLines(30));
  RunOptions options = OnFile(dir);
  options.rows = 20;
  options.columns = 60;
  PtyProgram p(options);
  ASSERT_TRUE(p.WaitForText("Nimbrel needs a console of 80x25", kWineDeadline)) << p.ScreenText();
  EXPECT_TRUE(p.WaitForText("This console is 60x20."));
  // Held off: Esc is dropped (with a bell, which Wine's console does not
  // pass on: its output drops the bell character), so no save question.
  p.Send("\x1b");
  p.Send("n");
  EXPECT_FALSE(p.WaitForText("(y/N)", 1s)) << p.ScreenText();
  // Wine's console keeps the size the terminal had when it started, so
  // making it larger brings nothing back here; the end is as ever.
  p.Signal(SIGINT);
  EXPECT_EQ(p.WaitExit(kWineDeadline).code, 130);
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"LANG.TXT", "LANGUAGE.BAK"}));
}

// The console's input mode as cmd.exe leaves it (insert mode and QuickEdit
// on, which Nimbrel turns off while it runs) is the same after it ends: a
// probe in the same console sets the mode, runs Nimbrel and reads it back.
TEST(Wine, TheConsolesInputModeIsGivenBackAsFound) {
  LanguageDir dir(NumberedLines(30));
  RunOptions options = OnFile(dir);
  options.launcher = {NIMBREL_WINE, NIMBREL_MODE_AROUND};
  // The probe starts the program by its Windows path (Wine's Z: is /).
  std::string program = "Z:" + std::string(NIMBREL_BINARY);
  std::replace(program.begin(), program.end(), '/', '\\');
  options.program = program;
  PtyProgram p(options);
  ASSERT_TRUE(WaitForList(p, 1, 1, kWineDeadline)) << p.ScreenText();
  EXPECT_EQ(Quit(p, "n"), 0);
  // Wine's console writes the text a character at a time: read it off the
  // screen.
  const std::string screen = p.ScreenText();
  const std::size_t at = screen.find("input mode 0x");
  ASSERT_NE(at, std::string::npos) << screen;
  unsigned long before = 0, after = 0;
  ASSERT_EQ(std::sscanf(screen.c_str() + at, "input mode 0x%lX -> 0x%lX", &before, &after), 2);
  EXPECT_EQ(after, before);
  constexpr unsigned long kQuickEditAndInsert = 0x40 | 0x20;
  EXPECT_EQ(after & kQuickEditAndInsert, kQuickEditAndInsert);
}

}  // namespace
}  // namespace nimbrel::e2e
