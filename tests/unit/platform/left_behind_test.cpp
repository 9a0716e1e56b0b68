#include <gtest/gtest.h>

#include "platform/text_file.h"

namespace nimbrel {
namespace {

// What a failed write left behind is said once, after the report: the
// damaged file first, then each file that stays, in the order found;
// nothing at all adds nothing.
TEST(LeftBehind, IsSaidAfterTheReportInTheOrderFound) {
  EXPECT_EQ(WithLeftBehind("cannot write A", LeftBehind{}), "cannot write A");
  LeftBehind first;
  first.Add("");
  EXPECT_TRUE(first.Empty());
  first.Add("the temporary file /d/.A.x could not be removed: Busy");
  LeftBehind second;
  second.damaged = "A";
  second.Add("the incomplete file /d/A.save could not be removed: Busy");
  first.Add(second);
  EXPECT_EQ(WithLeftBehind("cannot write A: No space", first),
            "cannot write A: No space; A may be left incomplete; "
            "the temporary file /d/.A.x could not be removed: Busy; "
            "the incomplete file /d/A.save could not be removed: Busy");
  const FileError error = FileError::Leaving(101, "cannot write A: No space", second);
  EXPECT_TRUE(error.Damaged());
  EXPECT_EQ(std::string(error.what()), WithLeftBehind("cannot write A: No space", second));
}

}  // namespace
}  // namespace nimbrel
