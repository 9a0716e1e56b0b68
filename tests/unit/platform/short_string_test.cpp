/*
 * Edits strings of a fixed capacity, the template argument, and compares the whole content after
 * each edit through ToString(). The cases lie at the edges: arguments that overlap the string
 * itself, an index at or past the end, a full string, and a count larger than what is left.
 */
#include "platform/short_string.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbrel {
namespace {

// A string may be given a part of itself, or have itself appended.
TEST(ShortString, TakesPartsOfItself) {
  ShortString<10> s("abcdefgh");
  s.Assign(s.View().substr(2));
  EXPECT_EQ(s.ToString(), "cdefgh");
  s.Assign(s.View().substr(0, 3));
  EXPECT_EQ(s.ToString(), "cde");
  s.Append(s.View());
  EXPECT_EQ(s.ToString(), "cdecde");
  s.Append(s.View());  // what fits of it
  EXPECT_EQ(s.ToString(), "cdecdecdec");
  ShortString<10> other("xyz");
  s = other;
  EXPECT_EQ(s.ToString(), "xyz");
}

TEST(ShortString, InsertAndEraseShiftTheBytesBehind) {
  const struct {
    std::string text;
    std::size_t index;
    bool inserted;
    std::string afterInsert;
  } inserts[] = {
      {"abcdef", 0, true, "Xabcdef"},
      {"abcdef", 3, true, "abcXdef"},
      {"abcdef", 6, true, "abcdefX"},
      {"abcdef", 7, false, "abcdef"},
      {"", 0, true, "X"},
      {std::string("a\0c", 3), 1, true, std::string("aX\0c", 4)},
  };
  // Index 6 of "abcdef" is its end and takes the X; index 7 is refused. The text with a zero byte
  // is built with its length, since a bare literal would stop after "a".
  for (const auto& c : inserts) {
    ShortString<10> s(c.text);
    EXPECT_EQ(s.Insert(c.index, 'X'), c.inserted) << c.text << " at " << c.index;
    EXPECT_EQ(s.ToString(), c.afterInsert) << c.text << " at " << c.index;
  }
  ShortString<4> full("abcd");
  EXPECT_FALSE(full.Insert(1, 'X'));
  EXPECT_EQ(full.ToString(), "abcd");

  const struct {
    std::string text;
    std::size_t index;
    std::size_t count;
    std::string afterErase;
  } erases[] = {
      {"abcdef", 0, 1, "bcdef"},  {"abcdef", 2, 2, "abef"},   {"abcdef", 4, 9, "abcd"},
      {"abcdef", 5, 1, "abcde"},  {"abcdef", 6, 1, "abcdef"}, {"abcdef", 0, 6, ""},
      {"abcdef", 3, 0, "abcdef"},
  };
  // A count past the end is cut: 9 from index 4 removes just "ef".
  for (const auto& c : erases) {
    ShortString<10> s(c.text);
    s.Erase(c.index, c.count);
    EXPECT_EQ(s.ToString(), c.afterErase) << c.text << " " << c.index << "+" << c.count;
  }
}

}  // namespace
}  // namespace nimbrel
