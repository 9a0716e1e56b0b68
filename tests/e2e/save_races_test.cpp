// The save against what other programs and file systems do meanwhile, end
// to end on the real binary, as root and as a board user: a lease another
// program holds on the file, an end signal while a call of the save keeps
// being interrupted, overlayfs giving the file a new inode as it is opened
// for writing, a change that leaves the times as they were, and a kill in
// the moment before a shrinking rewrite in place cuts the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "e2e/harness.h"
#include "support/kernel_mount.h"
#include "support/other_user.h"
#include "support/strace_attach.h"

namespace nimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using test_support::AttachedStrace;
using test_support::kBoardUser;
using test_support::KernelMount;
using test_support::LeaseHolder;

const std::string kLoaded = NumberedLines(40);
// kLoaded after the edit that Edit types: line 1 grown or cut.
const std::string kGrown = "Line 1 and more" + kLoaded.substr(6);
const std::string kCut = "Line" + kLoaded.substr(6);

void WriteFile(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Report(const PtyProgram& p) {
  std::string text;
  for (int row = 1; row <= p.Rows(); ++row) text += p.Row(row);
  return text;
}

// Who runs the program: the operator (the test's own user, root in CI), or
// the board user.
struct As {
  const char* name;
  int uid;
};
const As kWho[] = {{"Operator", -1}, {"BoardUser", kBoardUser}};

// A scratch directory for one run, given to the board user, with a
// language file of the board user's in lang/ and the program's current
// directory in work/.
class Board {
 public:
  explicit Board(const As& who) : who_(who) {
    std::string pattern = (fs::temp_directory_path() / "nimbrel-races-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::permissions(root_, fs::perms(0755));
    fs::create_directory(Work());
    Give(Work());
  }
  ~Board() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  const fs::path& Root() const { return root_; }
  fs::path Work() const { return root_ / "work"; }
  // The files are the board user's, whoever runs, where the test may give
  // them away (as root); else the test's own user is the board's.
  void Give(const fs::path& path) const {
    if (geteuid() != 0) return;
    ASSERT_EQ(lchown(path.c_str(), kBoardUser, kBoardUser), 0) << path << std::strerror(errno);
  }
  // Who the board's other program runs as.
  static int BoardUid() { return geteuid() == 0 ? kBoardUser : -1; }
  RunOptions Run(const fs::path& file) const {
    RunOptions options;
    options.args = {file.string()};
    options.workingDirectory = Work();
    // Some runs have strace attached, under which a sanitizer build's leak
    // check can't work and fails the exit.
    options.environment = {"HOME=" + Work().string(), "TMPDIR=" + Work().string(),
                           "ASAN_OPTIONS=detect_leaks=0"};
    options.uid = options.gid = who_.uid;
    return options;
  }

 private:
  As who_;
  fs::path root_;
};

// Waits for the list, edits line 1 (grown, or cut to "Line"), and brings
// up the save question.
void EditAndAsk(PtyProgram& p, bool grow = true) {
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(25) == kPrompt; })) << p.ScreenText();
  p.Send("\r\x1b[F");
  p.Send(grow ? " and more" : "\x7f\x7f");
  p.Send("\r");
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(2) == (grow ? "Line 1 and more" : "Line"); }))
      << p.ScreenText();
  p.Send("\x1b");
  ASSERT_TRUE(p.WaitForText("(y/N)")) << p.ScreenText();
}

class Races : public ::testing::TestWithParam<As> {
 protected:
  void SetUp() override {
    if (GetParam().uid >= 0 && geteuid() != 0)
      GTEST_SKIP() << "needs root to run as the board user";
  }
};

// A board user's program holds a read lease on a file with two names (so
// the save rewrites it in place). The save's open for writing must not
// wait out the lease: the save fails at once with the reason, the file as
// it was and the lines in the rescue file. Where a call of the save is
// interrupted over and over (strace fails every open of the file with
// EINTR, as a signal interrupts a waiting one), a SIGTERM still ends the
// program at once, with 143 and the lines in the rescue file.
TEST_P(Races, ALeaseOnTheFileNeitherStallsTheSaveNorSwallowsASignal) {
  for (const bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "opens interrupted, then SIGTERM" : "the lease alone");
    if (interrupted && test_support::StracePath().empty()) GTEST_SKIP() << "strace is missing";
    Board board(GetParam());
    const fs::path lang = board.Root() / "lang";
    fs::create_directory(lang);
    board.Give(lang);
    const fs::path file = lang / "LANG.TXT";
    WriteFile(file, kLoaded);
    board.Give(file);
    fs::create_hard_link(file, lang / "LINK.TXT");
    PtyProgram p(board.Run(file));
    EditAndAsk(p);
    LeaseHolder lease(file.string(), Board::BoardUid(), Board::BoardUid());
    ASSERT_EQ(lease.Error(), 0) << std::strerror(lease.Error());
    std::optional<AttachedStrace> tracer;
    if (interrupted) {
      tracer.emplace(p.Pid(),
                     std::vector<std::string>{"-P", file.string(), "-e", "trace=open,openat", "-e",
                                              "inject=open,openat:error=EINTR"},
                     board.Root() / "strace.log");
      ASSERT_TRUE(tracer->WaitAttached(10s)) << tracer->Log();
    }
    const auto asked = std::chrono::steady_clock::now();
    p.Send("y");
    if (interrupted) {
      // The save keeps being interrupted: a few opens of the file failed.
      ASSERT_TRUE(tracer->WaitForLog(
          [](const std::string& log) {
            std::size_t count = 0;
            for (std::size_t at = 0; (at = log.find("INJECTED", at)) != std::string::npos; ++at) {
              ++count;
            }
            return count >= 3;
          },
          10s))
          << tracer->Log();
      p.Signal(SIGTERM);
    }
    const ExitResult result = p.WaitExit(5s);
    ASSERT_TRUE(result.finished) << "still running: " << p.ScreenText();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    EXPECT_FALSE(result.signalled);
    if (interrupted) {
      EXPECT_EQ(result.code, 128 + SIGTERM) << p.ScreenText();
    } else {
      EXPECT_EQ(result.code, 5) << p.ScreenText();
      const std::string report = Report(p);
      EXPECT_NE(report.find("Runtime error 5: "), std::string::npos) << p.ScreenText();
      EXPECT_NE(report.find("lease"), std::string::npos) << p.ScreenText();
      EXPECT_NE(report.find("LANG.TXT.save"), std::string::npos) << p.ScreenText();
    }
    ExpectRestored(p);
    EXPECT_EQ(ReadFile(file), kLoaded);
    EXPECT_EQ(ReadFile(lang / "LANG.TXT.save"), kGrown);
    EXPECT_EQ(Entries(lang), (std::vector<std::string>{"LANG.TXT", "LANG.TXT.save", "LINK.TXT"}));
  }
}

// overlayfs gives a file of its lower layer a new inode (and, with a hard
// link there, a link count of its own) once it is opened for writing.
// The file no one changed is saved, never taken for another program's.
TEST_P(Races, AnOverlayCopyUpIsNoChange) {
  Board board(GetParam());
  KernelMount disk("tmpfs", board.Root() / "disk", "size=4m");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Error();
  const fs::path lower = disk.Path() / "lower", upper = disk.Path() / "upper",
                 scratch = disk.Path() / "scratch", merged = board.Root() / "merged";
  for (const fs::path& dir : {lower, upper, scratch}) {
    fs::create_directory(dir);
    board.Give(dir);
  }
  WriteFile(lower / "LANG.TXT", kLoaded);
  board.Give(lower / "LANG.TXT");
  fs::create_hard_link(lower / "LANG.TXT", lower / "LINK.TXT");
  KernelMount overlay("overlay", merged,
                      "lowerdir=" + lower.string() + ",upperdir=" + upper.string() +
                          ",workdir=" + scratch.string());
  if (!overlay.Mounted()) GTEST_SKIP() << overlay.Error();

  PtyProgram p(board.Run(merged / "LANG.TXT"));
  EditAndAsk(p);
  p.Send("y");
  const ExitResult result = p.WaitExit();
  ASSERT_TRUE(result.finished) << p.ScreenText();
  EXPECT_EQ(result.code, 0) << p.ScreenText();
  EXPECT_EQ(ReadFile(merged / "LANG.TXT"), kGrown);
  EXPECT_FALSE(fs::exists(merged / "LANG.TXT.save"));
  ExpectRestored(p);
}

// Another program rewrites the file in place, the same length, and sets
// its times back as they were: the bytes differ, so it is a change (6),
// left as the other program made it, with the lines in the rescue file.
TEST_P(Races, ASameSizeChangeWithItsTimesSetBackIsFound) {
  Board board(GetParam());
  const fs::path file = board.Work() / "LANG.TXT";
  WriteFile(file, kLoaded);
  board.Give(file);
  struct stat loaded;
  ASSERT_EQ(stat(file.c_str(), &loaded), 0);
  PtyProgram p(board.Run(file));
  EditAndAsk(p);
  std::string theirs = kLoaded;
  theirs[5] = '9';
  {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.write(theirs.data(), static_cast<std::streamsize>(theirs.size()));
  }
  const struct timespec times[2] = {loaded.st_atim, loaded.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << std::strerror(errno);
  p.Send("y");
  const ExitResult result = p.WaitExit();
  ASSERT_TRUE(result.finished) << p.ScreenText();
  EXPECT_EQ(result.code, 6) << p.ScreenText();
  EXPECT_NE(Report(p).find("changed by another program"), std::string::npos) << p.ScreenText();
  EXPECT_EQ(ReadFile(file), theirs);
  EXPECT_EQ(ReadFile(board.Work() / "LANG.TXT.save"), kGrown);
}

// A rewrite in place that shrinks the file, killed at its cut (strace
// kills the program as it enters ftruncate): the file reads as exactly the
// new lines, under both its names, as the load stops at the first Ctrl-Z.
TEST_P(Races, AKillAtTheCutOfAShrinkingRewriteLeavesTheNewLines) {
  if (test_support::StracePath().empty()) GTEST_SKIP() << "strace is missing";
  Board board(GetParam());
  const fs::path file = board.Work() / "LANG.TXT";
  WriteFile(file, kLoaded);
  board.Give(file);
  fs::create_hard_link(file, board.Work() / "LINK.TXT");
  PtyProgram p(board.Run(file));
  EditAndAsk(p, /*grow=*/false);
  AttachedStrace tracer(p.Pid(), {"-e", "trace=ftruncate", "-e", "inject=ftruncate:signal=KILL"},
                        board.Root() / "strace.log");
  ASSERT_TRUE(tracer.WaitAttached(10s)) << tracer.Log();
  p.Send("y");
  const ExitResult result = p.WaitExit();
  ASSERT_TRUE(result.finished) << p.ScreenText();
  ASSERT_TRUE(result.signalled) << "status " << result.code << ": " << p.ScreenText();
  EXPECT_EQ(result.code, SIGKILL);
  for (const char* name : {"LANG.TXT", "LINK.TXT"}) {
    const std::string bytes = ReadFile(board.Work() / name);
    EXPECT_EQ(bytes.substr(0, bytes.find('\x1a')), kCut) << name;
  }
  // The copy kept before the rewrite holds them too.
  EXPECT_EQ(ReadFile(board.Work() / "LANG.TXT.save"), kCut);
}

INSTANTIATE_TEST_SUITE_P(Save, Races, ::testing::ValuesIn(kWho),
                         [](const ::testing::TestParamInfo<As>& info) { return info.param.name; });

}  // namespace
}  // namespace nimbrel::e2e
