/*
 * Checks the text taken from a console's rows down to the cursor: trailing blanks cut, empty rows
 * between kept, glyphs as UTF-8.
 */
#include "platform/terminal/screen_text.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

TEST(ConsoleLeftoverText, RowsDownToTheCursorAsPlainUtf8) {
  Console c;
  ConsoleClrScr(c);
  ConsoleWrite(c, "Title   ");
  ConsoleWriteLn(c);
  for (int i = 0; i < 80; ++i) ConsoleWriteChar(c, 196);  // wraps: an empty row follows
  ConsoleWriteLn(c);
  // Row 4, after the title, the rule and the empty row; its trailing blank is cut too.
  ConsoleWrite(c, "Question? (y/N) ");
  EXPECT_EQ(
      ConsoleLeftoverText(c), "Title\n" + [] {
        std::string rule;
        // Three bytes in UTF-8, so std::string's count-and-char constructor can't build the rule.
        for (int i = 0; i < 80; ++i) rule += "─";
        return rule;
      }() + "\n\nQuestion? (y/N)\n");

  // The cursor's row is left out when it holds nothing.
  ConsoleWriteLn(c);
  EXPECT_EQ(ConsoleLeftoverText(c).substr(0, 6), "Title\n");
  EXPECT_EQ(ConsoleLeftoverText(c).back(), '\n');
  // A second newline here would mean the cursor's empty row 5 was counted.
  EXPECT_EQ(ConsoleLeftoverText(c).find("(y/N)\n\n"), std::string::npos);

  Console blank;
  EXPECT_EQ(ConsoleLeftoverText(blank), "");
}

TEST(ConsoleLeftoverText, ControlBytesShowAsGlyphs) {
  Console c;
  // The length of 8 keeps the NUL and what follows; without it the string would end after five
  // bytes.
  ConsoleWriteGlyphs(c, std::string("\x1b[2J\x07\x00\x0d|", 8));
  ConsoleGotoXY(c, 1, 2);
  EXPECT_EQ(ConsoleRowUtf8(c, 1), "←[2J• ♪|");
  EXPECT_EQ(ConsoleLeftoverText(c), "←[2J• ♪|\n");
}

}  // namespace
}  // namespace nimbrel
