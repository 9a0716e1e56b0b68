#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/text_file.h"

namespace nimbrel {
namespace {

// A writer that answers each write from a script: a count taken (never
// more than offered), or -1 with an errno, which may be none at all.
class ScriptedWriter : public FileWriter {
 public:
  struct Answer {
    std::ptrdiff_t taken;
    int error = 0;
  };
  explicit ScriptedWriter(std::vector<Answer> answers) : answers_(std::move(answers)) {}
  std::ptrdiff_t Write(const std::string&, int, std::string_view bytes) override {
    if (next_ >= answers_.size()) return static_cast<std::ptrdiff_t>(bytes.size());
    const Answer answer = answers_[next_++];
    errno = answer.error;
    return answer.taken < 0 ? -1
                            : std::min(answer.taken, static_cast<std::ptrdiff_t>(bytes.size()));
  }

 private:
  std::vector<Answer> answers_;
  std::size_t next_ = 0;
};

// Short writes and interrupted ones go on to the end; a write that takes
// nothing, or fails without an errno, is a failure (EIO), never a whole
// write nor a loop without end.
TEST(WriteAll, GoesOnAfterShortAndInterruptedWritesAndFailsOnesThatTakeNothing) {
  struct Case {
    const char* name;
    std::vector<ScriptedWriter::Answer> answers;
    int error;
    std::size_t written;
  };
  const Case cases[] = {
      {.name = "short writes", .answers = {{.taken = 3}, {.taken = 4}}, .error = 0, .written = 10},
      {.name = "interrupted",
       .answers = {{.taken = -1, .error = EINTR}},
       .error = 0,
       .written = 10},
      {.name = "full disk",
       .answers = {{.taken = 6}, {.taken = -1, .error = ENOSPC}},
       .error = ENOSPC,
       .written = 6},
      {.name = "nothing taken",
       .answers = {{.taken = 2}, {.taken = 0}},
       .error = EIO,
       .written = 2},
      {.name = "failed unsaid", .answers = {{.taken = -1, .error = 0}}, .error = EIO, .written = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedWriter writer(c.answers);
    std::size_t written = 99;
    EXPECT_EQ(WriteAll(writer, "A", -1, "0123456789", &written), c.error);
    EXPECT_EQ(written, c.written);
  }
}

}  // namespace
}  // namespace nimbrel
