// The file systems a language file may lie on, end to end on the real
// binary: a file the kernel makes up (procfs, sysfs, cgroup) is refused
// unread; a disk with no inode left takes a save in place; FAT through FUSE
// (no modes, no owners, names without case) serves as the current
// directory and as the file's home. Cases run as the test runs and as a
// spare user; mounts need root, a loop device and FUSE, and are skipped
// with the reason where the machine has none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/klog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>

#include "e2e/harness.h"
#include "support/mounts.h"

namespace nimbrel::e2e {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchMount;

constexpr int kBoardUser = 65534;

const std::string kContent = "First line\r\nSecond line\r\n";
// kContent after the edit that EditAndSave types.
const std::string kEdited = "First linemine\r\nSecond line\r\n";

void WriteFile(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ino_t InodeOf(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(stat(file.c_str(), &info), 0) << file << ": " << std::strerror(errno);
  return info.st_ino;
}

// Whether the screen says text, read across the rows it wraps over (a
// blank at a row's end is lost to the wrap, so blanks don't count).
bool Says(const PtyProgram& p, std::string text) {
  std::string screen;
  for (int row = 1; row <= p.Rows(); ++row) screen += p.Row(row);
  std::erase(screen, ' ');
  std::erase(text, ' ');
  return screen.find(text) != std::string::npos;
}

struct As {
  const char* name;
  int uid;  // -1: as the test runs
};
void PrintTo(const As& as, std::ostream* out) { *out << as.name; }

class FileSystems : public ::testing::TestWithParam<As> {
 protected:
  void SetUp() override {
    if (GetParam().uid >= 0 && geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    std::string pattern = (fs::temp_directory_path() / "nimbrel-fs-XXXXXX").string();
    work_ = mkdtemp(pattern.data());
    chmod(work_.c_str(), 0755);
    Give(work_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!work_.empty()) fs::remove_all(work_, ignored);
  }

  int Uid() const { return GetParam().uid; }
  // A scratch directory of the runner's, the current directory by default.
  const fs::path& Work() const { return work_; }
  void Give(const fs::path& path) const {
    if (Uid() >= 0) {
      ASSERT_EQ(lchown(path.c_str(), Uid(), Uid()), 0) << std::strerror(errno);
    }
  }
  ScratchMount::Options Mount(ScratchMount::Kind kind) const {
    ScratchMount::Options options;
    options.kind = kind;
    options.uid = Uid();
    return options;
  }
  RunOptions Run(const fs::path& dir, const std::string& file) const {
    RunOptions options;
    options.args = {file};
    options.workingDirectory = dir;
    options.uid = Uid();
    options.gid = Uid();
    return options;
  }
  // Adds "mine" to line 1, saves, and waits for the program's end.
  ExitResult EditAndSave(const RunOptions& options) const {
    PtyProgram p(options);
    if (!p.WaitFor([&] { return p.Row(25) == kPrompt; })) {
      ADD_FAILURE() << p.ScreenText();
      return {};
    }
    p.Send("\r\x1b[Fmine\r\x1b");
    EXPECT_TRUE(p.WaitForText("(y/N)")) << p.ScreenText();
    p.Send("y");
    const ExitResult result = p.WaitExit();
    EXPECT_EQ(result.code, 0) << p.ScreenText();
    return result;
  }

 private:
  fs::path work_;
};

// Unread messages in the kernel's log, or -1 where they can't be counted.
int UnreadKernelMessages() { return klogctl(9 /* SYSLOG_ACTION_SIZE_UNREAD */, nullptr, 0); }

// Files that the kernel makes up as they are read are no language files:
// refused before a byte of them is read, with nothing written. /proc/kmsg,
// whose read would take the kernel's pending messages from every log
// reader, through a link in the current directory.
TEST_P(FileSystems, AFileTheKernelMakesUpIsRefusedUnread) {
  struct Case {
    std::string path;
    std::string system;
  };
  std::vector<Case> cases = {{"/proc/version", "proc"},
                             {"/sys/kernel/uevent_seqnum", "sysfs"},
                             {"/proc/self/status", "proc"}};
  for (const char* cgroup : {"/sys/fs/cgroup/cgroup.procs", "/sys/fs/cgroup/pids/cgroup.procs"}) {
    if (fs::exists(cgroup)) {
      cases.push_back({cgroup, fs::exists("/sys/fs/cgroup/cgroup.procs") ? "cgroup2" : "cgroup"});
      break;
    }
  }
  if (fs::exists("/proc/kmsg")) {
    fs::create_symlink("/proc/kmsg", Work() / "LANG.TXT");
    Give(Work() / "LANG.TXT");
    cases.push_back({"LANG.TXT", "proc"});
  }
  const std::vector<std::string> before = Entries(Work());
  const int unreadBefore = UnreadKernelMessages();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.path.starts_with("/") && !fs::exists(c.path)) continue;
    PtyProgram p(Run(Work(), c.path));
    const ExitResult result = p.WaitExit(3s);
    ASSERT_TRUE(result.finished) << "still running";
    EXPECT_EQ(result.code, 1);
    EXPECT_TRUE(Says(p, "nimbrel: " + c.path + " is a file the kernel makes up (on its " +
                            c.system + " file system), not a file on a disk"))
        << p.ScreenText();
    EXPECT_EQ(p.OutputBeyondQuery().find("\x1b["), std::string::npos) << "the terminal was set up";
  }
  EXPECT_EQ(Entries(Work()), before);
  // The log only grows meanwhile, unless something read it.
  if (unreadBefore > 0) {
    EXPECT_GE(UnreadKernelMessages(), unreadBefore);
  }
}

// A disk with every inode used takes no new file, so the save can't be a
// replacement: the file is rewritten in place, its copy kept meanwhile in
// the current directory, which has room.
TEST_P(FileSystems, ADiskWithNoInodeLeftTakesTheSaveInPlace) {
  ScratchMount::Options options = Mount(ScratchMount::Kind::kExt4Loop);
  options.inodes = 16;
  ScratchMount disk(options);
  if (!disk.WhyNot().empty()) GTEST_SKIP() << disk.WhyNot();
  const fs::path file = disk.Path() / "LANG.TXT";
  WriteFile(file, kContent);
  Give(file);
  int fillers = 0;
  for (;; ++fillers) {
    const fs::path filler = disk.Path() / ("filler" + std::to_string(fillers));
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      ASSERT_EQ(errno, ENOSPC) << std::strerror(errno);
      break;
    }
    close(fd);
    ASSERT_LT(fillers, 10000) << "the inodes never ran out";
  }
  const ino_t inode = InodeOf(file);
  const std::vector<std::string> onDisk = Entries(disk.Path());
  EditAndSave(Run(Work(), file.string()));
  EXPECT_EQ(ReadFile(file), kEdited);
  EXPECT_EQ(InodeOf(file), inode);
  EXPECT_EQ(Entries(disk.Path()), onDisk);
  EXPECT_EQ(Entries(Work()), std::vector<std::string>{"LANGUAGE.BAK"}) << "the kept copy stayed";
}

// FAT has neither modes nor owners (fusefat answers ENOSYS to both) nor
// unnamed files: as the current directory it takes LANGUAGE.BAK, and as
// the file's home it takes the save.
TEST_P(FileSystems, FatThroughFuseTakesTheBackupAndTheSave) {
  for (bool fatIsCurrent : {true, false}) {
    SCOPED_TRACE(fatIsCurrent ? "FAT as the current directory" : "FAT as the file's home");
    ScratchMount fat(Mount(ScratchMount::Kind::kFatFuse));
    if (!fat.WhyNot().empty()) GTEST_SKIP() << fat.WhyNot();
    const fs::path file = fat.Path() / "LANG.TXT";
    WriteFile(file, kContent);
    const fs::path current = fatIsCurrent ? fat.Path() : Work();
    EditAndSave(Run(current, file.string()));
    EXPECT_EQ(ReadFile(file), kEdited);
    EXPECT_EQ(ReadFile(current / "LANGUAGE.BAK"), kContent);
    const std::vector<std::string> left = fatIsCurrent
                                              ? std::vector<std::string>{"LANG.TXT", "LANGUAGE.BAK"}
                                              : std::vector<std::string>{"LANG.TXT"};
    EXPECT_EQ(Entries(fat.Path()), left);
    if (!fatIsCurrent) {
      EXPECT_EQ(Entries(Work()), std::vector<std::string>{"LANGUAGE.BAK"});
    }
    fs::remove(Work() / "LANGUAGE.BAK");
  }
}

// Names on FAT match without regard to case, and FUSE may give the two
// spellings of one name different inode numbers: a language file named
// language.bak in the current directory is LANGUAGE.BAK all the same, and
// the start stops before the backup overwrites it.
TEST_P(FileSystems, OnFatLanguageBakInAnyCaseIsTheBackupsOwnName) {
  ScratchMount fat(Mount(ScratchMount::Kind::kFatFuse));
  if (!fat.WhyNot().empty()) GTEST_SKIP() << fat.WhyNot();
  const std::string raw = "one\rtwo\r\n\x1atail after the Ctrl-Z";
  WriteFile(fat.Path() / "language.bak", raw);
  for (const char* name : {"language.bak", "Language.Bak"}) {
    SCOPED_TRACE(name);
    PtyProgram p(Run(fat.Path(), name));
    const ExitResult result = p.WaitExit();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.code, 1);
    EXPECT_TRUE(
        Says(p, "LANGUAGE.BAK in the current directory is " + std::string(name) + " itself"))
        << p.ScreenText();
    EXPECT_EQ(ReadFile(fat.Path() / "language.bak"), raw);
    EXPECT_EQ(Entries(fat.Path()).size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, FileSystems,
                         ::testing::Values(As{"AsTheTestRuns", -1},
                                           As{"AsTheBoardUser", kBoardUser}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nimbrel::e2e
