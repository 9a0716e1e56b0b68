// Every report on standard error that names a file shows the name so that
// it can't drive the terminal: a name's control characters, C1 controls
// and bytes that are not UTF-8 come out as visible escapes, never raw.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace nimbrel::e2e {
namespace {

namespace fs = std::filesystem;

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// ESC ] 0 ; ... BEL would set the terminal's title; a one-byte CSI (0x9B)
// and its UTF-8 form (C2 9B) clear the screen where they pass; C3 28 is
// not UTF-8.
const std::string kName =
    "N\x1b]0;PWNED\a\x9b"
    "2J\xc2\x9b"
    "2J\xc3(.TXT";
const std::string kShown = "N\\e]0;PWNED\\a\\x9B2J\\u009B2J\\xC3(.TXT";

// Nothing of the name reached the terminal raw, and its escaped form did.
void ExpectShownSafely(const PtyProgram& p, bool terminalSetUp) {
  const std::string& out = p.Output();
  EXPECT_EQ(out.find(kName), std::string::npos);
  EXPECT_EQ(out.find("\x1b]0;PWNED"), std::string::npos);
  EXPECT_NE(out.find(kShown), std::string::npos) << p.ScreenText();
  if (!terminalSetUp) {
    EXPECT_EQ(out.find_first_of("\x1b\a\x9b"), std::string::npos) << out;
  }
}

// Enter, End, "!", Enter, Esc: a line changed, at the save question.
void EditAndLeave(PtyProgram& p) {
  ASSERT_TRUE(p.WaitForText("Enter Command")) << p.ScreenText();
  p.Send("\r\x1b[F!\r\x1b");
  ASSERT_TRUE(p.WaitForText("(y/N)")) << p.ScreenText();
}

TEST(NamesShown, EveryReportThatNamesAFileShowsItsBytesAsEscapes) {
  struct Case {
    const char* what;
    std::string arg;
    int status;
    // Makes the files the case needs in the directory, before the start.
    std::function<void(const fs::path& dir)> plant;
    // What the session does before the program ends; none: it ends itself.
    std::function<void(PtyProgram& p, const fs::path& dir)> session;
  };
  const auto lines = [](int count) {
    return [count](const fs::path& dir) { WriteBytes(dir / kName, NumberedLines(count)); };
  };
  const Case cases[] = {
      {"a missing file", kName, 2, [](const fs::path&) {}, nullptr},
      {"a missing directory", kName + "/LANG.TXT", 3, [](const fs::path&) {}, nullptr},
      {"a FIFO", kName, 1, [](const fs::path& dir) { mkfifo((dir / kName).c_str(), 0600); },
       nullptr},
      {"over 2000 lines", kName, 1, lines(2001), nullptr},
      {"a read-only file's save, rescued", kName, 5,
       [&](const fs::path& dir) {
         lines(3)(dir);
         chmod((dir / kName).c_str(), 0444);
       },
       [](PtyProgram& p, const fs::path&) {
         EditAndLeave(p);
         p.Send("y");
       }},
      {"changed by another program", kName, 6, lines(3),
       [](PtyProgram& p, const fs::path& dir) {
         EditAndLeave(p);
         WriteBytes(dir / kName, "theirs\r\n");
         p.Send("y");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LanguageDir dir("");
    c.plant(dir.Path());
    RunOptions options = RunIn(dir);
    options.args = {c.arg};
    PtyProgram p(options);
    if (c.session) c.session(p, dir.Path());
    const ExitResult result = p.WaitExit();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.code, c.status);
    ExpectShownSafely(p, c.session != nullptr);
  }
}

// TERM is named in the refusal of a terminal type, under the same rule.
TEST(NamesShown, AnUnknownTerminalTypeIsShownAsEscapes) {
  LanguageDir dir(NumberedLines(3));
  RunOptions options = RunIn(dir);
  options.term = "x\x1b]0;PWNED\a";
  PtyProgram p(options);
  const ExitResult result = p.WaitExit();
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(p.Output().find("unknown terminal type \"x\\e]0;PWNED\\a\""), std::string::npos)
      << p.Output();
  EXPECT_EQ(p.Output().find_first_of("\x1b\a"), std::string::npos);
}

}  // namespace
}  // namespace nimbrel::e2e
