// The program's spine on a real terminal: start-up, the save question,
// the usage text, failures, signals and a terminal too small.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "e2e/harness.h"

namespace nimbrel::e2e {
namespace {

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
  // The last line has no line end: the save rewrites the file with CR LF
  // after every line, the last one too.
  LanguageDir dir("First line\r\nSecond line\r\nThird");
  PtyProgram program(In(dir, {dir.Name()}));
  ASSERT_TRUE(program.WaitForText("First line")) << program.ScreenText();
  EXPECT_TRUE(dir.Exists("LANGUAGE.BAK"));
  EXPECT_EQ(dir.Read("LANGUAGE.BAK"), "First line\r\nSecond line\r\nThird\r\n");
  EXPECT_FALSE(program.CursorVisible());
  // Attribute 07 is an explicit light grey on black, 1F bright white on
  // blue: never the terminal's default colours.
  CellView normal = program.Cell(1, 3);
  EXPECT_EQ(normal.text, "S");
  EXPECT_EQ(normal.foreground, 7);
  EXPECT_EQ(normal.background, 0);
  CellView highlight = program.Cell(1, 2);
  EXPECT_EQ(highlight.text, "F");
  EXPECT_EQ(highlight.foreground, 15);
  EXPECT_EQ(highlight.background, 4);
  EXPECT_FALSE(highlight.bold);
  // Nothing but the colour query was asked of the terminal, which (as the
  // harness's terminal does by default) answers only its device attributes.
  EXPECT_EQ(program.AnswersSent(), kDeviceAttributes);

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
  // The terminal was never set up: no alternate screen, no mode change was sent.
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
  EXPECT_EQ(program.OutputBeyondQuery().find("\x1b["), std::string::npos) << program.Output();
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

  // A key while the notice shows is dropped with a bell; the state is kept.
  const std::string& sent = program.Output();
  program.Send("\x1b[B");
  ASSERT_TRUE(program.WaitFor([&] { return std::count(sent.begin(), sent.end(), '\a') == 1; }));
  program.Resize(25, 80);
  ASSERT_TRUE(program.WaitFor([&] {
    return program.Cell(1, 2).background == 4 && program.Row(25).starts_with("Enter Command");
  })) << program.ScreenText();
  EXPECT_EQ(program.Row(2), "Alpha line");
  EXPECT_EQ(program.Row(3), "Beta line");
  EXPECT_EQ(program.ScreenText().find("80x25"), std::string::npos) << program.ScreenText();
  const std::string full = program.ScreenText();

  // Smaller again and back: exactly the same screen.
  program.Resize(24, 80);
  ASSERT_TRUE(program.WaitForText("This terminal is 80x24.")) << program.ScreenText();
  program.Resize(25, 80);
  ASSERT_TRUE(program.WaitFor([&] { return program.ScreenText() == full; }))
      << program.ScreenText() << "\nwanted\n"
      << full;

  // A larger terminal shows the same screen at its top-left.
  program.Resize(30, 100);
  ASSERT_TRUE(program.WaitFor([&] { return program.ScreenText() == full + "|\n|\n|\n|\n|\n"; }))
      << program.ScreenText();

  QuitWithoutSaving(program);
  EXPECT_EQ(dir.Read(dir.Name()), "Alpha line\r\nBeta line\r\n");
}

TEST(Spine, ControlBytesInALineShowAsTheirGlyphs) {
  LanguageDir dir("Clear \x1b[2J here\r\nNext \x1b[2J there\r\n");
  PtyProgram program(In(dir, {dir.Name()}));
  ASSERT_TRUE(program.WaitForText("Next")) << program.ScreenText();
  // Both row forms: the highlighted first line and a normal row.
  EXPECT_EQ(program.Row(2), "Clear ←[2J here");
  EXPECT_EQ(program.Row(3), "Next ←[2J there");
  QuitWithoutSaving(program);
  // The line never reached the terminal as an escape sequence.
  EXPECT_EQ(program.Output().find("\x1b[2J here"), std::string::npos);
  EXPECT_EQ(program.Output().find("\x1b[2J there"), std::string::npos);
}

TEST(Spine, ToneRingsTheBellAndTunesItOnTheLinuxConsole) {
  for (const char* term : {"xterm-256color", "linux"}) {
    SCOPED_TRACE(term);
    LanguageDir dir("One\r\nTwo\r\n");
    RunOptions options = In(dir, {dir.Name()});
    options.term = term;
    PtyProgram program(options);
    ASSERT_TRUE(program.WaitForText("Two"));
    const std::size_t before = program.Output().size();
    const auto rung = [&](long bells) {
      return program.WaitFor([&] {
        const std::string sent = program.Output().substr(before);
        return std::count(sent.begin(), sent.end(), '\a') >= bells;
      });
    };
    program.Send("\x1b[A");  // Up on the first line: the end-of-file tone
    ASSERT_TRUE(rung(1));
    program.Send("h");  // the same key typed, after the tone
    ASSERT_TRUE(rung(2));
    const std::string sent = program.Output().substr(before);
    const bool tuned = sent.find("\x1b[10;220]\x1b[11;10]\a") != std::string::npos;
    EXPECT_EQ(tuned, std::string_view(term) == "linux");
    QuitWithoutSaving(program);
    if (tuned) {  // the console's own bell comes back on the way out
      EXPECT_NE(program.Output().find("\x1b[10]\x1b[11]"), std::string::npos);
    }
  }
}

TEST(Spine, TheCursorShowsOnlyWhileALineIsEdited) {
  LanguageDir dir("Edit me\r\nTwo\r\n");
  PtyProgram program(In(dir, {dir.Name()}));
  ASSERT_TRUE(program.WaitForText("Two"));
  EXPECT_FALSE(program.CursorVisible());
  program.Send("\r");
  ASSERT_TRUE(program.WaitFor([&] { return program.CursorVisible(); }));
  EXPECT_EQ(program.CursorRow(), 2);
  EXPECT_EQ(program.CursorColumn(), 1);
  program.Send("\x1b[F");  // End: behind the last character
  ASSERT_TRUE(program.WaitFor([&] { return program.CursorColumn() == 8; }));
  program.Send("\r");
  ASSERT_TRUE(program.WaitFor([&] { return !program.CursorVisible(); }));
  QuitWithoutSaving(program);
}

TEST(Spine, EightColourTerminalShowsBrightAsBold) {
  LanguageDir dir("Only line\r\nSecond\r\n");
  RunOptions options = In(dir, {dir.Name()});
  options.term = "xterm";
  PtyProgram program(options);
  ASSERT_TRUE(program.WaitForText("Second")) << program.ScreenText();
  CellView highlight = program.Cell(1, 2);
  EXPECT_EQ(highlight.foreground, 7);
  EXPECT_EQ(highlight.background, 4);
  EXPECT_TRUE(highlight.bold);
  EXPECT_EQ(program.Cell(1, 3).foreground, 7);
  EXPECT_EQ(program.Cell(1, 3).background, 0);
  QuitWithoutSaving(program);
}

// Moving down past the window's bottom row scrolls the list by one row:
// the terminal is asked to scroll its region, not sent 23 rows again.
TEST(Spine, OneRowScrollSendsLittleMoreThanOneRow) {
  // Every line differs from its neighbours in every column, so a redraw
  // cannot save bytes on text that happens to be equal.
  std::string content;
  for (int i = 1; i <= 60; ++i) {
    std::string line = "Line " + std::to_string(i) + " of ";
    for (int j = 0; j < 50; ++j) line += static_cast<char>('a' + (i * 7 + j * 3) % 26);
    content += line + "\r\n";
  }
  LanguageDir dir(content);
  PtyProgram program(In(dir, {dir.Name()}));
  ASSERT_TRUE(program.WaitForText("Line 23 of")) << program.ScreenText();
  std::string downs;
  for (int i = 0; i < 22; ++i) downs += "\x1b[B";
  program.Send(downs);
  ASSERT_TRUE(program.WaitFor([&] { return program.Cell(1, 24).background == 4; }));
  program.Settle();
  const std::size_t before = program.Output().size();

  program.Send("\x1b[B");
  ASSERT_TRUE(program.WaitFor([&] {
    return program.Row(24).starts_with("Line 24 of") && program.Row(2).starts_with("Line 2 of");
  })) << program.ScreenText();
  program.Settle();
  const std::size_t scrollBytes = program.Output().size() - before;
  EXPECT_TRUE(program.Row(23).starts_with("Line 23 of"));
  EXPECT_EQ(program.Cell(1, 24).background, 4);
  EXPECT_EQ(program.Cell(1, 23).background, 0);

  // A page down rewrites every row of the list, for comparison.
  const std::size_t beforePage = program.Output().size();
  program.Send("\x1b[6~");
  ASSERT_TRUE(program.WaitFor([&] {
    return program.Row(24).starts_with("Line 47 of") && program.Row(2).starts_with("Line 25 of");
  })) << program.ScreenText();
  program.Settle();
  const std::size_t pageBytes = program.Output().size() - beforePage;
  std::printf("one-row scroll: %zu bytes; page of 23 new rows: %zu bytes\n", scrollBytes,
              pageBytes);
  RecordProperty("one_row_scroll_bytes", static_cast<int>(scrollBytes));
  RecordProperty("page_bytes", static_cast<int>(pageBytes));
  // Only two rows change text: the new bottom row and the one that lost
  // the highlight.
  EXPECT_LT(scrollBytes * 4, pageBytes);

  QuitWithoutSaving(program);
}

}  // namespace
}  // namespace nimbrel::e2e
