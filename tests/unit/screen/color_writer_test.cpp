#include "screen/color_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace nimbrel {
namespace {

// A cell nothing writes, so that any cell touched by accident shows.
constexpr Cell kUntouched{'#', 0x55};

struct WriteCase {
  std::string text;
  std::uint8_t startAttr;
  std::string glyphs;               // written from column 1 of row 1
  std::vector<std::uint8_t> attrs;  // one a glyph, or one for all of them
  std::uint8_t finalAttr;
};

TEST(WriteColored, ActsOnCodesAndLeavesTheLastAttribute) {
  const std::vector<WriteCase> cases = {
      {"`1FHello`07", 0x07, "Hello", {0x1F}, 0x07},
      {"`9FX", 0x07, "X", {0x9F}, 0x9F},
      {"`F0X", 0x07, "X", {0xF0}, 0xF0},
      {"`1fX", 0x07, "X", {0x10}, 0x10},  // lower-case digits read as 0
      {"`zzX", 0x1F, "X", {0x00}, 0x00},
      {"|04|17X", 0x07, "X", {0x14}, 0x14},
      {"|XYA", 0x1F, "A", {0x10}, 0x10},
      {"Hello|04", 0x1E, "Hello", {0x1E}, 0x1E},
      {"Hello`4F", 0x07, "Hello", {0x07}, 0x4F},
      {"``0F", 0x07, "F", {0x00}, 0x00},
      {"", 0x3B, "", {}, 0x3B},
      // Colours ahead of any code are the ones in force.
      {"AB", 0x9E, "AB", {0x9E}, 0x9E},
      {"|04X", 0x9E, "X", {0x14}, 0x14},  // a bar foreground drops the blink
      {"|20X", 0x9E, "X", {0xCE}, 0xCE},  // background 20 mod 8 = 4, blink kept
      {"`1F|24X", 0x07, "X", {0x0F}, 0x0F},
      // A bar code acts at the next ordinary character, the back-quote at once.
      {"A|04B`1EC|02", 0x07, "ABC", {0x07, 0x04, 0x1E}, 0x1E},
      // The bar number rule.
      {"| 5X", 0x10, "X", {0x15}, 0x15},
      {"|+9X", 0x10, "X", {0x19}, 0x19},
      {"|$AX", 0x10, "X", {0x1A}, 0x1A},
      {"|$aX", 0x10, "X", {0x1A}, 0x1A},
      {"|5 X", 0x1F, "X", {0x10}, 0x10},
      {"|- X", 0x1F, "X", {0x10}, 0x10},
      {"|$ X", 0x1F, "X", {0x10}, 0x10},
      {"|  X", 0x1F, "X", {0x10}, 0x10},
      {"|5AX", 0x1F, "X", {0x10}, 0x10},
      {"|$GX", 0x1F, "X", {0x10}, 0x10},
      {"|99X", 0x1F, "X", {0x3F}, 0x3F},  // background 99 mod 8 = 3
      // Below 0: the low four bits choose the colour.
      {"|-1X", 0x10, "X", {0x1F}, 0x1F},
      {"|-9X", 0x10, "X", {0x17}, 0x17},
      // A code cut short by the end of the text does nothing, shows nothing.
      {"AB|0", 0x1E, "AB", {0x1E}, 0x1E},
      {"AB`4", 0x1E, "AB", {0x1E}, 0x1E},
      {"AB`", 0x1E, "AB", {0x1E}, 0x1E},
      {"|", 0x1E, "", {}, 0x1E},
      // Characters go through the console's character output.
      {"AB\bC", 0x07, "AC", {0x07}, 0x07},
      {"AB\rC", 0x07, "CB", {0x07}, 0x07},
      {std::string("A\0B", 3), 0x07, std::string("A\0B", 3), {0x07}, 0x07},
      {"\x82\xC4", 0x07, "\x82\xC4", {0x07}, 0x07},
  };
  for (const WriteCase& tc : cases) {
    SCOPED_TRACE(testing::PrintToString(tc.text));
    Console c;
    c.cells.fill(kUntouched);
    c.attr = tc.startAttr;
    WriteColored(c, tc.text);
    for (std::size_t i = 0; i < tc.glyphs.size(); ++i) {
      const Cell& cell = ConsoleCell(c, static_cast<int>(i) + 1, 1);
      std::uint8_t attr = tc.attrs.size() == 1 ? tc.attrs[0] : tc.attrs[i];
      EXPECT_EQ(cell.ch, static_cast<std::uint8_t>(tc.glyphs[i])) << "column " << i + 1;
      EXPECT_EQ(cell.attr, attr) << "column " << i + 1;
    }
    EXPECT_EQ(ConsoleCell(c, static_cast<int>(tc.glyphs.size()) + 1, 1), kUntouched);
    EXPECT_EQ(c.attr, tc.finalAttr);
  }
}

// Long texts go through in runs of several characters at a time: a code
// acts wherever it stands in them, each run in its own colours.
TEST(WriteColored, ActsOnCodesAnywhereInALongText) {
  for (std::size_t before = 0; before <= 20; ++before) {
    for (std::size_t between = 0; between <= 20; ++between) {
      const std::string text = std::string(before, 'a') + "`1E" + std::string(between, 'b') +
                               "|04" + std::string(9, 'c') + "`";
      SCOPED_TRACE(text);
      Console c;
      c.cells.fill(kUntouched);
      c.attr = 0x5B;
      WriteColored(c, text);
      const std::string glyphs = std::string(before, 'a') + std::string(between, 'b') + "ccccccccc";
      EXPECT_EQ(ConsoleRowText(c, 1).substr(0, glyphs.size()), glyphs);
      for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const std::uint8_t want = i < before ? 0x5B : i < before + between ? 0x1E : 0x14;
        ASSERT_EQ(ConsoleCell(c, static_cast<int>(i) + 1, 1).attr, want) << "column " << i + 1;
      }
      EXPECT_EQ(ConsoleCell(c, static_cast<int>(glyphs.size()) + 1, 1), kUntouched);
    }
  }
}

TEST(WriteColored, WritesAtTheCursorInTheWindowAndWrapsThere) {
  Console c;
  ASSERT_TRUE(ConsoleWindow(c, 5, 3, 8, 4));
  ConsoleGotoXY(c, 3, 1);
  WriteColored(c, "`1EAB`07CD\aE");
  EXPECT_EQ(ConsoleRowText(c, 3).substr(4, 4), "  AB");
  EXPECT_EQ(ConsoleRowText(c, 4).substr(4, 4), "CDE ");
  EXPECT_EQ(ConsoleCell(c, 7, 3).attr, 0x1E);
  EXPECT_EQ(ConsoleCell(c, 5, 4).attr, 0x07);
  EXPECT_EQ(c.bellCount, 1u);
  EXPECT_EQ(ConsoleWhereX(c), 4);
  EXPECT_EQ(ConsoleWhereY(c), 2);
}

TEST(StripColorCodes, RemovesEveryThreeCharacterCode) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"`0FSearch", "Search"},
      {"``0F", "F"},
      {"|04|17X", "X"},
      {"a`1Fb|XYc", "abc"},
      {"", ""},
      {"AB|0", "AB"},
      {"AB`", "AB"},
      {"plain ~UN text", "plain ~UN text"},
      {std::string("a\0`07b", 6), std::string("a\0b", 3)},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(StripColorCodes(text).ToString(), expected) << testing::PrintToString(text);
  }
}

TEST(ColorCodeWidth, CountsIntroducersWhereverTheyStand) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"`0FSearch", 3}, {"``0F", 6},   {"", 0},
      {"no codes", 0},  {"a|b`c|", 9}, {std::string(255, '|'), 765},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ColorCodeWidth(text), expected) << text;
  }
  // Long texts are counted several characters at a time: an introducer
  // counts at every place, next to another or alone.
  for (std::size_t at = 0; at < 40; ++at) {
    std::string text(40, 'x');
    text[at] = '`';
    EXPECT_EQ(ColorCodeWidth(text), 3) << at;
    text[(at * 7 + 3) % 40] = '|';
    EXPECT_EQ(ColorCodeWidth(text), (at * 7 + 3) % 40 == at ? 3 : 6) << at;
  }
}

TEST(UpperText, FoldsOnlyAsciiLetters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc|0f", "ABC|0F"},
      {"", ""},
      {"Az{`@", "AZ{`@"},
      {"\x82\xA0x", "\x82\xA0X"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(UpperText(text).ToString(), expected) << text;
  }
}

}  // namespace
}  // namespace nimbrel
