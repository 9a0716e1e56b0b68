// Editing a line in place on a real terminal: the field over the
// highlighted row, the visible cursor while it is open, and the save.
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace nimbrel::e2e {
namespace {

// Opens the editor on line 1, turns "Hello world" into "éello world!" with
// typed, deleted and moved-over characters, and ends the edit.
void EditFirstLine(PtyProgram& p) {
  ASSERT_TRUE(p.WaitForText("Hello world")) << p.ScreenText();
  EXPECT_FALSE(p.CursorVisible());
  p.Send("\r");
  ASSERT_TRUE(p.WaitFor([&] {
    return p.CursorVisible() && p.CursorRow() == 2 && p.CursorColumn() == 1;
  })) << "cursor "
      << p.CursorRow() << "," << p.CursorColumn();

  p.Send("\xc3\xa9");  // é, CP437 130, inserted before the "H"
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(2) == "éHello world" && p.CursorColumn() == 2; }))
      << p.ScreenText();
  p.Send("\x1b[3~");  // Del: the "H"
  p.Send("\x1b[F");   // End
  p.Send("\x7f");     // Backspace: the "d"
  p.Send("d!");
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(2) == "éello world!" && p.CursorColumn() == 13; }))
      << p.ScreenText();
  EXPECT_TRUE(p.CursorVisible());

  p.Send("\r");
  ASSERT_TRUE(p.WaitFor([&] { return !p.CursorVisible(); })) << "cursor still shown";
  EXPECT_EQ(p.Row(2), "éello world!");
  EXPECT_EQ(p.Cell(1, 2).background, kAnsiBlue);
  EXPECT_EQ(p.Row(3), "Second line");
}

TEST(Edit, YesSavesExactlyTheChange) {
  LanguageDir dir("Hello world\r\nSecond line\r\nThird\r\n");
  PtyProgram p(RunIn(dir));
  EditFirstLine(p);
  p.Send("\x1b");
  ASSERT_TRUE(p.WaitForText("(y/N)")) << p.ScreenText();
  p.Send("y");
  EXPECT_EQ(p.WaitExit().code, 0);
  EXPECT_EQ(dir.Read(dir.Name()),
            "\x82"
            "ello world!\r\nSecond line\r\nThird\r\n");
  EXPECT_EQ(dir.Read("LANGUAGE.BAK"), "Hello world\r\nSecond line\r\nThird\r\n");
}

TEST(Edit, NoLeavesTheFileAsItWas) {
  // No line end after the last line: "n" must not rewrite even that.
  const std::string content = "Hello world\r\nSecond line\r\nThird";
  LanguageDir dir(content);
  PtyProgram p(RunIn(dir));
  EditFirstLine(p);
  p.Send("\x1b");
  ASSERT_TRUE(p.WaitForText("(y/N)")) << p.ScreenText();
  p.Send("n");
  EXPECT_EQ(p.WaitExit().code, 0);
  EXPECT_EQ(dir.Read(dir.Name()), content);
}

TEST(Edit, FieldOnTheLastRowOfTheList) {
  LanguageDir dir(NumberedLines(30));
  PtyProgram p(RunIn(dir));
  ASSERT_TRUE(p.WaitForText("Line 23")) << p.ScreenText();
  for (int i = 0; i < 22; ++i) p.Send(kDown);
  ASSERT_TRUE(p.WaitFor([&] { return p.Cell(1, 24).background == kAnsiBlue; })) << p.ScreenText();
  p.Send("\r");
  ASSERT_TRUE(p.WaitFor([&] {
    return p.CursorVisible() && p.CursorRow() == 24 && p.CursorColumn() == 1;
  })) << "cursor "
      << p.CursorRow() << "," << p.CursorColumn();
  p.Send("X\r");
  ASSERT_TRUE(p.WaitFor([&] { return !p.CursorVisible() && p.Row(24) == "XLine 23"; }))
      << p.ScreenText();
  EXPECT_EQ(p.Row(23), "Line 22");
  EXPECT_EQ(p.Row(25), kPrompt);
  p.Send("\x1b");
  ASSERT_TRUE(p.WaitForText("(y/N)"));
  p.Send("y");
  EXPECT_EQ(p.WaitExit().code, 0);
  std::string expected = NumberedLines(30);
  expected.insert(expected.find("Line 23\r\n"), 1, 'X');
  EXPECT_EQ(dir.Read(dir.Name()), expected);
}

}  // namespace
}  // namespace nimbrel::e2e
