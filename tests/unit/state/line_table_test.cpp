#include "state/line_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lifecycle/language_file.h"

namespace nimbrel {
namespace {

std::vector<std::string> Texts(const LineTable& table) {
  std::vector<std::string> out;
  for (int i = 1; i <= table.LineCount; ++i) out.push_back(table.At(i).ToString());
  return out;
}

// Loaded lines are pieces of the table's text: a copy or a move of the table
// must show the same lines after the original is gone, for a text short
// enough to live inside the string itself as well as a long one, and an
// edit stays with the table it was made in.
TEST(LineTable, CopiesAndMovesKeepEveryLineAndEachItsOwnEdits) {
  const std::string longLine(200, 'x');
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"short text", "a\rbc\r\n", {"a", "bc"}},
      {"long text", "one\r\n" + longLine + "\r\nthree", {"one", longLine, "three"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto original = std::make_unique<LineTable>();
    SplitLanguageText(c.bytes, *original);
    original->At(1).Own().Append('!');
    std::vector<std::string> edited = c.lines;
    edited[0] += "!";

    LineTable copy = *original;
    LineTable assigned;
    assigned = *original;
    LineTable moved = std::move(*original);
    original.reset();
    EXPECT_EQ(Texts(copy), edited);
    EXPECT_EQ(Texts(assigned), edited);
    EXPECT_EQ(Texts(moved), edited);

    copy.At(2).Own().Assign("changed");
    EXPECT_EQ(copy.At(2).ToString(), "changed");
    EXPECT_EQ(Texts(moved), edited);
    LineTable movedAgain;
    movedAgain = std::move(moved);
    EXPECT_EQ(Texts(movedAgain), edited);
  }
}

// An edit works on the line's own buffer: it can grow to 255 characters and
// no further, and the text the other lines are pieces of is left as read.
TEST(LineTable, AnEditedLineHasAWholeBufferAndLeavesTheLoadedTextAlone) {
  LineTable table;
  SplitLanguageText("ab\r\ncd\r\n", table);
  Text& own = table.At(1).Own();
  EXPECT_EQ(&own, &table.At(1).Own());
  own.Append(std::string(300, 'y'));
  EXPECT_EQ(table.At(1).Length(), kMaxLineLength);
  EXPECT_EQ(table.At(2).ToString(), "cd");
  EXPECT_EQ(table.loaded, "ab\r\ncd\r\n");
}

}  // namespace
}  // namespace nimbrel
