#include "platform/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbrel {
namespace {

TEST(VisibleText, ShowsEveryByteThatCouldDriveATerminalAsAnEscape) {
  const struct {
    std::string bytes, shown;
  } cases[] = {
      {"LANG.TXT", "LANG.TXT"},
      {"caf\xc3\xa9 \xd0\xaf.TXT", "caf\xc3\xa9 \xd0\xaf.TXT"},  // printable UTF-8 kept
      {"\x1b[2J\a\b\t\n\r", "\\e[2J\\a\\b\\t\\n\\r"},
      {std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
      {"\x9b"
       "2J",
       "\\x9B2J"},  // a one-byte CSI: not UTF-8
      {"\xc2\x9b"
       "2J",
       "\\u009B2J"},  // the same as a UTF-8 C1 control
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009F\xc2\xa0"},
      {"\xc3(\xe2\x82\xf0", "\\xC3(\\xE2\\x82\\xF0"},  // cut and stray sequences
      {"\xc0\xaf", "\\xC0\\xAF"},                      // overlong
      {"a\\e", "a\\\\e"},                              // a backslash can't pose as an escape
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleText(c.bytes), c.shown) << c.shown;
}

}  // namespace
}  // namespace nimbrel
