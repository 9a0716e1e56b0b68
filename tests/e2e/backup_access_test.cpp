// Who may read LANGUAGE.BAK, end to end on the real binary: never anyone
// who may not read the language file. The backup takes the language file's
// permission bits (under the umask) and belongs to whoever runs the
// program, whatever an older backup had; the board's own user, who owns
// the directory, can't read a copy of a file of root's. Cases run as the
// test runs and as a spare user (the test must be root for that).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>

#include "e2e/harness.h"

namespace nimbrel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kBoardUser = 65534;

const std::string kContent = "First line\r\nSecond line\r\n";

void WriteFile(const fs::path& file, std::string_view bytes, mode_t mode) {
  std::ofstream(file, std::ios::binary) << bytes;
  ASSERT_EQ(chmod(file.c_str(), mode), 0) << file << ": " << std::strerror(errno);
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Own(const fs::path& path, int uid) {
  ASSERT_EQ(lchown(path.c_str(), uid, uid), 0) << path << ": " << std::strerror(errno);
}

struct stat StatOf(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(lstat(file.c_str(), &info), 0) << file << ": " << std::strerror(errno);
  return info;
}

// Whether the user (its own group alone) can open the file for reading.
bool ReadableBy(int uid, const fs::path& file) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
    _exit(open(file.c_str(), O_RDONLY | O_CLOEXEC) >= 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not become user " << uid;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

class Board {
 public:
  // A scratch directory; given to uid when it is not -1.
  explicit Board(int uid = -1) {
    std::string pattern = (fs::temp_directory_path() / "nimbrel-board-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    if (uid >= 0) Own(path_, uid);
    // The test's own scratch directory may be reached by the spare user.
    chmod(path_.c_str(), 0755);
  }
  ~Board() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Starts the program on file in dir as uid (-1: as the test runs) and
// leaves without saving: the backup is written.
void StartAndLeave(const fs::path& dir, const std::string& file, int uid) {
  RunOptions options;
  options.args = {file};
  options.workingDirectory = dir;
  options.uid = uid;
  options.gid = uid;
  PtyProgram p(options);
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(25) == kPrompt; })) << p.ScreenText();
  QuitWithoutSaving(p);
}

struct As {
  const char* name;
  int uid;  // -1: as the test runs
};
void PrintTo(const As& as, std::ostream* out) { *out << as.name; }

class BackupAccess : public ::testing::TestWithParam<As> {
 protected:
  void SetUp() override {
    if (GetParam().uid >= 0 && geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  }
  int Runner() const { return GetParam().uid >= 0 ? GetParam().uid : static_cast<int>(geteuid()); }
};

// The backup has the language file's bits, the umask's taken away (the
// owner's read and write always kept, so that the next start can replace
// it), and belongs to the user who runs the program: an older backup's
// bits and owner go with it.
TEST_P(BackupAccess, TakesTheLanguageFilesBitsAndTheRunnersOwnership) {
  struct Case {
    const char* name;
    mode_t languageMode;
    mode_t olderBackupMode;  // 0: no older backup
  };
  const Case cases[] = {
      {"0600 over an older 0666 backup", 0600, 0666},
      {"0640 with no older backup", 0640, 0},
      {"0604 over an older 0666 backup", 0604, 0666},
      {"read-only 0444", 0444, 0},
  };
  const mode_t mask = CurrentUmask();
  const int runner = Runner();
  const int other = runner == 0 ? kBoardUser : 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board(GetParam().uid);
    WriteFile(board.Path() / "LANG.TXT", kContent, c.languageMode);
    Own(board.Path() / "LANG.TXT", runner);
    if (c.olderBackupMode != 0) {
      // Another user's where the test may make it so, which the runner may
      // write and replace.
      WriteFile(board.Path() / "LANGUAGE.BAK", "older\r\n", c.olderBackupMode);
      if (geteuid() == 0) Own(board.Path() / "LANGUAGE.BAK", other);
    }
    const mode_t expected = ((c.languageMode & 0777) | 0600) & ~mask;
    // Twice: the second start replaces the first one's backup.
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE("start " + std::to_string(start));
      StartAndLeave(board.Path(), "LANG.TXT", GetParam().uid);
      const struct stat backup = StatOf(board.Path() / "LANGUAGE.BAK");
      EXPECT_EQ(backup.st_mode & 07777, expected) << std::oct << (backup.st_mode & 07777);
      EXPECT_EQ(static_cast<int>(backup.st_uid), runner);
      EXPECT_EQ(ReadFile(board.Path() / "LANGUAGE.BAK"), kContent);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, BackupAccess,
                         ::testing::Values(As{"AsTheTestRuns", -1},
                                           As{"AsTheBoardUser", kBoardUser}),
                         [](const auto& info) { return std::string(info.param.name); });

// Root starts the program in the board user's directory on a file the board
// user may not read: the copy is root's and unreadable to the board user,
// reached through the board user's symbolic link or in a directory whose
// new files take the board's group.
TEST(BackupAccess, ARootOnlyFileLeavesNoCopyTheBoardUserCanRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, and a board user to read as";
  Board secrets;  // root's own, the board user may not list it
  ASSERT_EQ(chmod(secrets.Path().c_str(), 0700), 0);
  struct Case {
    const char* name;
    mode_t mode;
    bool throughLink;      // the board user's LANG.TXT is a link to root's file
    bool groupsDirectory;  // the board's directory gives its group to new files
  };
  const Case cases[] = {
      {"a link to a 0600 file of root's", 0600, true, false},
      {"a link to a 0640 file of root's", 0640, true, false},
      {"a 0640 file of root's where new files take the board's group", 0640, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board(kBoardUser);
    const fs::path secret = (c.throughLink ? secrets.Path() : board.Path()) / "secret";
    WriteFile(secret, "Root's own secret\r\n", c.mode);
    Own(secret, 0);
    if (c.throughLink) {
      fs::create_symlink(secret, board.Path() / "LANG.TXT");
      Own(board.Path() / "LANG.TXT", kBoardUser);
    } else {
      fs::rename(secret, board.Path() / "LANG.TXT");
    }
    if (c.groupsDirectory) {
      ASSERT_EQ(chmod(board.Path().c_str(), 02775), 0);
    }
    ASSERT_FALSE(ReadableBy(kBoardUser, board.Path() / "LANG.TXT"));
    StartAndLeave(board.Path(), "LANG.TXT", -1);
    ASSERT_EQ(ReadFile(board.Path() / "LANGUAGE.BAK"), "Root's own secret\r\n");
    EXPECT_FALSE(ReadableBy(kBoardUser, board.Path() / "LANGUAGE.BAK"))
        << std::oct << (StatOf(board.Path() / "LANGUAGE.BAK").st_mode & 07777);
    EXPECT_EQ(StatOf(board.Path() / "LANGUAGE.BAK").st_uid, 0u);
  }
}

}  // namespace
}  // namespace nimbrel::e2e
