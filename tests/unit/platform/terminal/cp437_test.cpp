#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/terminal/attribute_colors.h"

namespace nimbrel {
namespace {

TEST(Cp437, GlyphsForControlBytesAndTheUpperHalf) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x07, U'•'}, {0x08, U'◘'},      {0x0A, U'◙'}, {0x0D, U'♪'},
      {0x1B, U'←'}, {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'},      {0x7E, U'~'}, {0x7F, U'⌂'},
      {0x80, U'Ç'}, {0x9E, U'₧'}, {0xB0, U'░'}, {0xC4, U'─'},      {0xCD, U'═'}, {0xDB, U'█'},
      {0xE1, U'ß'}, {0xE6, U'µ'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437, NoByteShowsAsAControlCharacterAndGlyphsAreDistinct) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << b;
    EXPECT_TRUE(seen.insert(glyph).second) << "byte " << b << " repeats a glyph";
  }
}

TEST(Cp437, TypedCharactersComeBackToTheirByte) {
  for (int b = 0x80; b < 256; ++b) {
    std::uint8_t back = 0;
    ASSERT_TRUE(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(b)), back)) << b;
    EXPECT_EQ(back, b);
  }
  std::uint8_t byte = 0;
  EXPECT_TRUE(UnicodeToCp437(U'β', byte));
  EXPECT_EQ(byte, 0xE1);
  // No CP437 form, or a picture of a control byte: nothing comes back.
  for (char32_t cp : {U'€', U'Ж', U'😀', U'←', U'☺', U'A'}) EXPECT_FALSE(UnicodeToCp437(cp, byte));
}

TEST(AttributeStyle, PcColoursBecomeAnsiColours) {
  struct Case {
    std::uint8_t attr;
    int colors;
    TerminalStyle style;
  };
  const Case cases[] = {
      {0x07, 256, {7, 0, false, false}},   // light grey on black, explicitly
      {0x1F, 256, {15, 4, false, false}},  // white on blue
      {0x01, 16, {4, 0, false, false}},    // blue
      {0x04, 16, {1, 0, false, false}},    // red
      {0x06, 16, {3, 0, false, false}},    // brown is ANSI yellow
      {0x63, 16, {6, 3, false, false}},    // cyan on brown
      {0x0E, 16, {11, 0, false, false}},   // yellow is bright ANSI yellow
      {0x08, 256, {8, 0, false, false}},   // dark grey
      {0x0E, 8, {3, 0, true, false}},      // 8 colours: bright as bold
      {0x1F, 8, {7, 4, true, false}},     {0x8C, 16, {9, 0, false, true}},  // blinking light red
      {0xF0, 256, {0, 7, false, true}},  // bit 7 blinks, background stays 0..7
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AttributeStyle(c.attr, c.colors), c.style)
        << std::hex << int(c.attr) << " " << std::dec << c.colors;
  }
}

}  // namespace
}  // namespace nimbrel
