// The program's spine on a real terminal: start-up, the save question,
// the usage text, failures, signals and a terminal too small.
#include <gtest/gtest.h>
#include <signal.h>

#include "e2e/harness.h"

namespace nimbrel::e2e {
namespace {

// After the program ends, the terminal is as the shell left it.
void ExpectRestored(const PtyProgram& program) {
  EXPECT_TRUE(program.CursorVisible());
  EXPECT_FALSE(program.AltScreen());
}

RunOptions In(const LanguageDir& dir, std::vector<std::string> args, int rows = 25,
               int columns = 80) {
  RunOptions options;
  options.args = std::move(args);
  options.workingDirectory = dir.Path();
  options.rows = rows;
  options.columns = columns;
  return options;
}

std::string Rule() {
  std::string rule;
  for (int i = 0; i < 80; ++i) rule += "─";
  return rule;
}

TEST(Spine, EscAndYesSavesTheFileAndLeavesTheShutDownTextVisible) {
  // A file with a bare LF line end inside a line and no line end at the
  // end: the save rewrites it with CR LF after every line.
  LanguageDir dir("First line\r\nSecond line\r\nThird");
  PtyProgram program(In(dir, {dir.Name()}));
  ASSERT_TRUE(program.WaitForText("First line")) << program.ScreenText();
  EXPECT_TRUE(dir.Exists("LANGUAGE.BAK"));
  EXPECT_EQ(dir.Read("LANGUAGE.BAK"), "First line\r\nSecond line\r\nThird\r\n");
  EXPECT_FALSE(program.CursorVisible());

  program.Send("\x1b");
  ASSERT_TRUE(program.WaitForText("Do You Want to Save the changes made? (y/N)"))
      << program.ScreenText();
  EXPECT_EQ(program.Row(1), "Nimbrel v1.2 For Vantrell 3.xx");
  EXPECT_EQ(program.Row(2), Rule());
  program.Send("y");
  ExitResult result = program.WaitExit();
  ASSERT_TRUE(result.finished);
  EXPECT_FALSE(result.signalled);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(dir.Read(dir.Name()), "First line\r\nSecond line\r\nThird\r\n");
  ExpectRestored(program);

  // The shut-down text stays on the terminal, as the PC left its screen.
  std::string screen = program.ScreenText();
  EXPECT_NE(screen.find("Do You Want to Save the changes made? (y/N)|\n"
                        "Don't Forget to Compile!|\n|\nCleaning Up...|"),
            std::string::npos)
      << screen;
}

TEST(Spine, NoArgumentGivesTheUsageTextAndStatus255) {
  LanguageDir dir("");
  PtyProgram program(In(dir, {}));
  ExitResult result = program.WaitExit();
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.code, 255);
  EXPECT_EQ(program.Row(1), "Nimbrel v1.2 For Vantrell 3.xx");
  EXPECT_EQ(program.Row(2), Rule());
  EXPECT_EQ(program.Row(3), "");  // the wrap after column 80 and the line end
  EXPECT_EQ(program.Row(4), "SYNTAX:");
  EXPECT_EQ(program.Row(5), "NIMBREL.EXE <FILE>");
  EXPECT_EQ(program.Row(6), "");
  EXPECT_EQ(program.Row(7), "<FILE> - Path and file name of the Language Text File");
  EXPECT_EQ(program.Row(8), "");
  // Curses never started: no alternate screen, no mode change was sent.
  EXPECT_EQ(program.Output().find("\x1b["), std::string::npos);
  ExpectRestored(program);
  EXPECT_FALSE(dir.Exists("LANGUAGE.BAK"));
}

TEST(Spine, MissingFileGivesStatus2AndLeavesTheTerminalAlone) {
  LanguageDir dir("");
  PtyProgram program(In(dir, {"MISSING.TXT"}));
  ExitResult result = program.WaitExit();
  ASSERT_TRUE(result.finished);
  EXPECT_FALSE(result.signalled);
  EXPECT_EQ(result.code, 2);
  ExpectRestored(program);
  EXPECT_EQ(program.Output().find("\x1b["), std::string::npos) << program.Output();
  EXPECT_NE(program.ScreenText().find("Runtime error 2"), std::string::npos)
      << program.ScreenText();
  EXPECT_FALSE(dir.Exists("LANGUAGE.BAK"));
}

TEST(Spine, EndSignalsLeaveTheFileUntouchedAndEndWith128PlusTheSignal) {
  for (int number : {SIGTERM, SIGHUP}) {
    const std::string content = "Keep me\r\nAs I am";
    LanguageDir dir(content);
    PtyProgram program(In(dir, {dir.Name()}));
    ASSERT_TRUE(program.WaitForText("Keep me")) << program.ScreenText();
    // Half an edit's worth of typing first: nothing of it may reach the file.
    program.Send("\r");
    program.Signal(number);
    ExitResult result = program.WaitExit();
    ASSERT_TRUE(result.finished) << number;
    EXPECT_FALSE(result.signalled) << number;
    EXPECT_EQ(result.code, 128 + number);
    EXPECT_EQ(dir.Read(dir.Name()), content);
    ExpectRestored(program);
  }
}

TEST(Spine, SmallTerminalShowsANoticeAndTheScreenComesBackOnResize) {
  LanguageDir dir("Alpha line\r\nBeta line\r\n");
  PtyProgram program(In(dir, {dir.Name()}, 20, 60));
  ASSERT_TRUE(program.WaitForText("This terminal is 60x20.")) << program.ScreenText();
  EXPECT_NE(program.ScreenText().find("80x25"), std::string::npos) << program.ScreenText();

  // Keys still work while the notice shows; the state is kept.
  program.Resize(25, 80);
  ASSERT_TRUE(program.WaitForText("Alpha line")) << program.ScreenText();
  EXPECT_EQ(program.ScreenText().find("80x25"), std::string::npos) << program.ScreenText();
  const std::string full = program.ScreenText();

  // Smaller again and back: exactly the same screen.
  program.Resize(24, 80);
  ASSERT_TRUE(program.WaitForText("This terminal is 80x24.")) << program.ScreenText();
  program.Resize(25, 80);
  ASSERT_TRUE(program.WaitFor([&] { return program.ScreenText() == full; }))
      << program.ScreenText() << "\nwanted\n" << full;

  program.Send("\x1b");
  ASSERT_TRUE(program.WaitForText("(y/N)"));
  program.Send("n");
  EXPECT_EQ(program.WaitExit().code, 0);
  EXPECT_EQ(dir.Read(dir.Name()), "Alpha line\r\nBeta line\r\n");
}

TEST(Spine, ControlBytesInALineShowAsTheirGlyphs) {
  LanguageDir dir("Clear \x1b[2J here\r\nNext \x1b[2J there\r\n");
  PtyProgram program(In(dir, {dir.Name()}));
  ASSERT_TRUE(program.WaitForText("Next")) << program.ScreenText();
  // Both row forms: the highlighted first line and a normal row.
  EXPECT_EQ(program.Row(2), "Clear ←[2J here");
  EXPECT_EQ(program.Row(3), "Next ←[2J there");
  program.Send("\x1b");
  ASSERT_TRUE(program.WaitForText("(y/N)"));
  program.Send("n");
  EXPECT_EQ(program.WaitExit().code, 0);
  // The line never reached the terminal as an escape sequence.
  EXPECT_EQ(program.Output().find("\x1b[2J here"), std::string::npos);
  EXPECT_EQ(program.Output().find("\x1b[2J there"), std::string::npos);
}

}  // namespace
}  // namespace nimbrel::e2e
