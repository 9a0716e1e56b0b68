// What the start says when it can't go on for a cause outside the file:
// no TERM, a terminfo entry that is there but can't be read, too few file
// descriptors. Each is one line, with the exit status that belongs to the
// cause, and nothing is written.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "e2e/harness.h"

namespace nimbrel::e2e {
namespace {

namespace fs = std::filesystem;

std::string Report(const PtyProgram& p) {
  std::string text;
  for (int row = 1; row <= p.Rows(); ++row) text += p.Row(row);
  return text;
}

// The program ends at once with the status, the report holds every part,
// the terminal was never set up and no file was written.
void ExpectStopped(PtyProgram& p, const LanguageDir& dir, int status,
                   const std::vector<std::string>& parts) {
  const ExitResult result = p.WaitExit();
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.code, status);
  for (const std::string& part : parts) {
    EXPECT_NE(Report(p).find(part), std::string::npos) << part << "\n" << p.ScreenText();
  }
  EXPECT_EQ(p.Output().find("\x1b["), std::string::npos) << "the terminal was set up";
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{dir.Name()});
}

TEST(StartMessages, AnUnsetOrEmptyTermIsNamed) {
  for (bool unset : {true, false}) {
    SCOPED_TRACE(unset ? "unset" : "empty");
    LanguageDir dir("one\r\n");
    RunOptions options = RunIn(dir);
    options.term = "";
    options.termUnset = unset;
    PtyProgram p(options);
    ExpectStopped(p, dir, 1, {"nimbrel: TERM is not set"});
  }
}

// A terminfo entry found on the database's path that can't be read is
// reported with the system's reason, not as an unknown type.
TEST(StartMessages, AnUnreadableTerminfoEntryGivesTheReason) {
  LanguageDir dir("one\r\n");
  const LanguageDir databaseDir("", "unused");
  const fs::path database = databaseDir.Path() / "terminfo";
  fs::create_directories(database / "x" / "xbroken");  // a directory where the entry goes
  const fs::path locked = database / "x" / "xlocked";
  bool copied = false;
  for (const char* system : {"/usr/share/terminfo/x/xterm", "/lib/terminfo/x/xterm"}) {
    std::error_code error;
    if (!copied && fs::copy_file(system, locked, error)) copied = true;
  }
  ASSERT_TRUE(copied) << "no xterm entry to copy";
  chmod(locked.c_str(), 0);
  for (const fs::path& p : {dir.Path(), databaseDir.Path(), database, database / "x"}) {
    chmod(p.c_str(), 0755);
  }
  struct Case {
    const char* term;
    int uid;
    const char* reason;
  };
  std::vector<Case> cases = {{"xbroken", -1, "Is a directory"}};
  if (geteuid() == 0) cases.push_back({"xlocked", 65534, "Permission denied"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    RunOptions options = RunIn(dir);
    options.term = c.term;
    options.environment = {"TERMINFO=" + database.string()};
    options.uid = options.gid = c.uid;
    PtyProgram p(options);
    const std::string entry = (database / "x" / c.term).string();
    ExpectStopped(p, dir, 1,
                  {"nimbrel: cannot read the terminfo entry " + entry + " for TERM \"" + c.term +
                   "\": " + c.reason});
  }
  // An entry that is nowhere is an unknown type, as before.
  RunOptions options = RunIn(dir);
  options.term = "xnowhere";
  options.environment = {"TERMINFO=" + database.string()};
  PtyProgram p(options);
  ExpectStopped(p, dir, 1, {"nimbrel: unknown terminal type \"xnowhere\""});
}

// Whether the binary has a program interpreter: a dynamically linked one
// opens its libraries before main, and fails in the loader with too few
// descriptors.
bool DynamicallyLinked(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.size() < sizeof(Elf64_Ehdr)) return true;
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    const std::size_t at = header.e_phoff + static_cast<std::size_t>(i) * header.e_phentsize;
    if (at + sizeof segment > image.size()) return true;
    std::memcpy(&segment, image.data() + at, sizeof segment);
    if (segment.p_type == PT_INTERP) return true;
  }
  return false;
}

// With too few file descriptors the start stops wherever it runs out, the
// terminfo lookup and the terminal's set-up included, with error 4 and its
// report, and writes nothing; with enough it runs. With 3 (the terminal's
// own) not even the terminfo entry can be opened.
TEST(StartMessages, TooManyOpenFilesAnywhereAtTheStartIsError4) {
  if (DynamicallyLinked(NIMBREL_BINARY)) GTEST_SKIP() << "the loader needs descriptors of its own";
  bool ran = false;
  for (int limit = 3; limit <= 8; ++limit) {
    SCOPED_TRACE(limit);
    LanguageDir dir("one\r\n");
    RunOptions options = RunIn(dir);
    options.openFileLimit = limit;
    PtyProgram p(options);
    if (p.WaitFor([&] { return p.Row(25) == kPrompt; }, 2s)) {
      ran = true;
      QuitWithoutSaving(p);
      continue;
    }
    ASSERT_FALSE(ran) << "ran with fewer descriptors";
    const ExitResult result = p.WaitExit();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.code, 4);
    EXPECT_NE(Report(p).find("Runtime error 4: "), std::string::npos) << p.ScreenText();
    EXPECT_NE(Report(p).find("Too many open files"), std::string::npos) << p.ScreenText();
    if (limit == 3) {
      EXPECT_NE(Report(p).find("xterm-256color"), std::string::npos) << p.ScreenText();
    }
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{dir.Name()});
    ExpectRestored(p);
  }
  EXPECT_TRUE(ran) << "never ran, even with 8 descriptors";
}

}  // namespace
}  // namespace nimbrel::e2e
