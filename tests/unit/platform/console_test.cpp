#include "platform/console.h"

#include <gtest/gtest.h>

namespace nimbrel {
namespace {

TEST(Console, RefusesWindowThatDoesNotFit) {
  Console c;
  ASSERT_TRUE(ConsoleWindow(c, 1, 2, 80, 24));
  EXPECT_FALSE(ConsoleWindow(c, 1, 1, 80, 50));
  EXPECT_EQ(c.windowTop, 2);
  EXPECT_EQ(c.windowBottom, 24);
}

}  // namespace
}  // namespace nimbrel
