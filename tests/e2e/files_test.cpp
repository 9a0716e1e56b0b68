// The files around an edit, end to end on the real binary: what is read as
// the language file and how far, a LANGUAGE.BAK that is the language file
// itself, and a language file that another program changed before the save.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "e2e/harness.h"
#include "support/files.h"

namespace nimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

constexpr int kNobody = 65534;

// The largest resident size of any program this test has waited for, in
// bytes: a loose bound that catches a read of the whole file.
long ChildrenPeakBytes() {
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss * 1024L;
}
// Far above the program's own peak (a few MiB, more under the sanitizers)
// and far below any file of gigabytes.
constexpr long kPeakBound = 96L << 20;

// Who runs the program: the test's own user, or nobody (the test must be
// root to ask; the directory is then given to nobody).
struct As {
  const char* name;
  int uid;
};

class Work {
 public:
  explicit Work(int uid = -1) : dir_("nimbrel-files"), path_(dir_.Path()), uid_(uid) {
    if (uid >= 0 && chown(path_.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(uid)) != 0) {
      ADD_FAILURE() << "chown " << std::strerror(errno);
    }
  }
  const fs::path& Path() const { return path_; }
  // A file of the directory's user.
  fs::path Write(const std::string& name, std::string_view bytes) const {
    WriteFile(path_ / name, bytes);
    if (uid_ >= 0) {
      [[maybe_unused]] int ignored =
          lchown((path_ / name).c_str(), static_cast<uid_t>(uid_), static_cast<gid_t>(uid_));
    }
    return path_ / name;
  }
  RunOptions Run(std::vector<std::string> args) const {
    RunOptions options;
    options.args = std::move(args);
    options.workingDirectory = path_;
    options.uid = uid_;
    options.gid = uid_;
    return options;
  }

 private:
  TempDir dir_;
  fs::path path_;
  int uid_ = -1;
};

std::string Report(const PtyProgram& p) {
  std::string text;
  for (int row = 1; row <= p.Rows(); ++row) text += p.Row(row);
  return text;
}

// Bytes a load and save would change: a lone CR, a line feed in a line,
// and the bytes after a Ctrl-Z.
const std::string kRawContent = "one\rtwo\r\nthree\nfour\r\n\x1atail after the Ctrl-Z";

void PrintTo(const As& as, std::ostream* out) { *out << as.name; }

class AsUser : public ::testing::TestWithParam<As> {
 protected:
  void SetUp() override {
    if (GetParam().uid >= 0 && geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  }
};

// The language file reached as LANGUAGE.BAK, the backup every start writes:
// the start stops with status 1 before writing anything, and says why.
TEST_P(AsUser, TheLanguageFileAsTheBackupIsRefusedWithEveryByteKept) {
  struct Case {
    const char* name;
    std::string arg;
    std::function<void(const Work&)> plant;
  };
  const Case cases[] = {
      {"by name", "LANGUAGE.BAK", [](const Work& w) { w.Write("LANGUAGE.BAK", kRawContent); }},
      {"LANGUAGE.BAK a symbolic link to it", "LANG.TXT",
       [](const Work& w) {
         w.Write("LANG.TXT", kRawContent);
         fs::create_symlink("LANG.TXT", w.Path() / "LANGUAGE.BAK");
       }},
      {"LANGUAGE.BAK a hard link to it", "LANG.TXT",
       [](const Work& w) {
         w.Write("LANG.TXT", kRawContent);
         fs::create_hard_link(w.Path() / "LANG.TXT", w.Path() / "LANGUAGE.BAK");
       }},
      {"the file named a symbolic link to LANGUAGE.BAK", "LANG.TXT",
       [](const Work& w) {
         w.Write("LANGUAGE.BAK", kRawContent);
         fs::create_symlink("LANGUAGE.BAK", w.Path() / "LANG.TXT");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Work work(GetParam().uid);
    c.plant(work);
    const std::vector<std::string> before = Entries(work.Path());
    PtyProgram p(work.Run({c.arg}));
    const ExitResult result = p.WaitExit();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(p.OutputBeyondQuery().find("\x1b["), std::string::npos) << "the terminal was set up";
    EXPECT_NE(Report(p).find("LANGUAGE.BAK in the current directory is " + c.arg +
                             " itself, which the backup would overwrite; start nimbrel in"
                             " another directory"),
              std::string::npos)
        << p.ScreenText();
    EXPECT_EQ(ReadFile(work.Path() / c.arg), kRawContent);
    EXPECT_EQ(Entries(work.Path()), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, AsUser,
                         ::testing::Values(As{"AsTheTestRuns", -1}, As{"AsNobody", kNobody}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a regular file is read: a FIFO (with no writer, whose open would
// wait), a device that never ends and a socket are refused at once, before
// anything is written.
TEST(Files, AFifoADeviceAndASocketAreRefusedAtOnce) {
  Work work;
  const fs::path fifo = work.Path() / "PIPE";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socketPath = work.Path() / "SOCK";
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::string path;
    std::string kind;
  };
  const Case cases[] = {{fifo.string(), "a FIFO"},
                        {"/dev/zero", "a character device"},
                        {"/dev/urandom", "a character device"},
                        {socketPath.string(), "a socket"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PtyProgram p(work.Run({c.path}));
    const ExitResult result = p.WaitExit(3s);
    ASSERT_TRUE(result.finished) << "still running";
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(Report(p).find(c.path + " is " + c.kind + ", not a regular file"), std::string::npos)
        << p.ScreenText();
    EXPECT_EQ(p.OutputBeyondQuery().find("\x1b["), std::string::npos);
  }
  close(sock);
  EXPECT_LT(ChildrenPeakBytes(), kPeakBound);
  EXPECT_EQ(Entries(work.Path()), (std::vector<std::string>{"PIPE", "SOCK"}));
}

// A file of gigabytes (sparse, so the test costs no disk) opens as any
// other when its text ends at a Ctrl-Z in the first line, and is refused
// at once when it doesn't: either way only its start is read.
TEST(Files, AHugeFileIsReadOnlyAsFarAsItsTextOrItsFirstLinePastTheLimit) {
  constexpr off_t kSize = off_t{4} << 30;
  for (bool ctrlZ : {true, false}) {
    SCOPED_TRACE(ctrlZ ? "a Ctrl-Z in the first line" : "no Ctrl-Z");
    Work work;
    const fs::path file = work.Write("LANG.TXT", ctrlZ ? "Huge\x1a" : "Huge");
    if (truncate(file.c_str(), kSize) != 0) GTEST_SKIP() << "no sparse file here";
    PtyProgram p(work.Run({"LANG.TXT"}));
    if (ctrlZ) {
      ASSERT_TRUE(p.WaitFor([&] { return p.Row(25) == kPrompt && p.Row(2) == "Huge"; }, 3s))
          << p.ScreenText();
      EXPECT_NE(p.Row(1).find(" 1 line"), std::string::npos) << p.Row(1);
      QuitWithoutSaving(p);
      EXPECT_EQ(ReadFile(work.Path() / "LANGUAGE.BAK"), "Huge\r\n");
    } else {
      const ExitResult result = p.WaitExit(3s);
      ASSERT_TRUE(result.finished) << "still reading";
      EXPECT_EQ(result.code, 1);
      EXPECT_NE(Report(p).find("line 1 of LANG.TXT has more than 255 characters"),
                std::string::npos)
          << p.ScreenText();
      EXPECT_FALSE(fs::exists(work.Path() / "LANGUAGE.BAK"));
    }
    EXPECT_EQ(fs::file_size(file), static_cast<std::uintmax_t>(kSize));
  }
  EXPECT_LT(ChildrenPeakBytes(), kPeakBound);
}

// Between the load and the save another program changes the file: the save
// leaves it as the other program made it, the session's lines go to the
// rescue file, and the report says why (status 6). Through a symbolic link
// the file that counts is the one the link names.
TEST(Files, AFileChangedSinceTheLoadIsNeverOverwritten) {
  const std::string loaded = NumberedLines(5);
  const std::string theirs = "Their own line\r\n";
  struct Case {
    const char* name;
    bool throughLink;
    std::function<void(const fs::path& dir)> change;
    std::string kept;  // what the file the link names holds at the end
  };
  const Case cases[] = {
      {"replaced by a new file", false,
       [&](const fs::path& dir) {
         WriteFile(dir / "NEW.TMP", theirs);
         fs::rename(dir / "NEW.TMP", dir / "LANG.TXT");
       },
       theirs},
      {"rewritten in place, the same length", false,
       [&](const fs::path& dir) {
         std::string same = loaded;
         same[5] = '9';
         std::fstream out(dir / "LANG.TXT", std::ios::binary | std::ios::in | std::ios::out);
         out.write(same.data(), static_cast<std::streamsize>(same.size()));
       },
       [&] {
         std::string same = loaded;
         same[5] = '9';
         return same;
       }()},
      {"grown", false,
       [&](const fs::path& dir) { std::ofstream(dir / "LANG.TXT", std::ios::app) << theirs; },
       loaded + theirs},
      {"cut", false, [&](const fs::path& dir) { fs::resize_file(dir / "LANG.TXT", 7); },
       loaded.substr(0, 7)},
      {"its link pointed at another file", true,
       [&](const fs::path& dir) {
         WriteFile(dir / "other.txt", theirs);
         fs::remove(dir / "LANG.TXT");
         fs::create_symlink("other.txt", dir / "LANG.TXT");
       },
       loaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Work work;
    if (c.throughLink) {
      work.Write("real.txt", loaded);
      fs::create_symlink("real.txt", work.Path() / "LANG.TXT");
    } else {
      work.Write("LANG.TXT", loaded);
    }
    PtyProgram p(work.Run({"LANG.TXT"}));
    ASSERT_TRUE(p.WaitFor([&] { return p.Row(25) == kPrompt; })) << p.ScreenText();
    p.Send("\r\x1b[Fmine\r\x1b");
    ASSERT_TRUE(p.WaitForText("(y/N)")) << p.ScreenText();
    c.change(work.Path());
    p.Send("y");
    const ExitResult result = p.WaitExit();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.code, 6);
    const std::string report = Report(p);
    EXPECT_NE(report.find("LANG.TXT was changed by another program since it was loaded"),
              std::string::npos)
        << p.ScreenText();
    EXPECT_NE(report.find("LANG.TXT.save"), std::string::npos) << p.ScreenText();
    EXPECT_EQ(ReadFile(work.Path() / (c.throughLink ? "real.txt" : "LANG.TXT")), c.kept);
    if (c.throughLink) {
      EXPECT_EQ(ReadFile(work.Path() / "other.txt"), theirs);
    }
    std::string mine = loaded;
    mine.insert(mine.find("\r\n"), "mine");
    EXPECT_EQ(ReadFile(work.Path() / "LANG.TXT.save"), mine);
    ExpectRestored(p);
  }
}

// Two operators on one file: the first save goes through, the second finds
// the file changed and leaves the first one's edit in it.
TEST(Files, TheSecondOfTwoOperatorsCannotOverwriteTheFirstsSave) {
  Work work;
  work.Write("LANG.TXT", NumberedLines(3));
  const fs::path second = work.Path() / "second";
  fs::create_directory(second);
  RunOptions secondRun = work.Run({"../LANG.TXT"});
  secondRun.workingDirectory = second;
  PtyProgram a(work.Run({"LANG.TXT"}));
  PtyProgram b(secondRun);
  for (PtyProgram* p : {&a, &b}) {
    ASSERT_TRUE(p->WaitFor([&] { return p->Row(25) == kPrompt; })) << p->ScreenText();
  }
  a.Send("\r\x1b[Ffirst\r\x1b");
  b.Send("\r\x1b[Fsecond\r\x1b");
  ASSERT_TRUE(a.WaitForText("(y/N)")) << a.ScreenText();
  ASSERT_TRUE(b.WaitForText("(y/N)")) << b.ScreenText();
  a.Send("y");
  EXPECT_EQ(a.WaitExit().code, 0);
  const std::string firsts = "Line 1first\r\nLine 2\r\nLine 3\r\n";
  ASSERT_EQ(ReadFile(work.Path() / "LANG.TXT"), firsts);
  b.Send("y");
  EXPECT_EQ(b.WaitExit().code, 6);
  EXPECT_NE(Report(b).find("changed by another program"), std::string::npos) << b.ScreenText();
  EXPECT_EQ(ReadFile(work.Path() / "LANG.TXT"), firsts);
  EXPECT_EQ(ReadFile(work.Path() / "LANG.TXT.save"), "Line 1second\r\nLine 2\r\nLine 3\r\n");
}

}  // namespace
}  // namespace nimbrel::e2e
