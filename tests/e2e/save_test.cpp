// Saves end to end, on the real binary: what a save keeps of the file (owner,
// group, permission bits, extended attributes, hard links), which files it
// refuses, and the rescue file that keeps a session's lines when they can't
// reach the language file. Cases that need another user run the program as
// a spare one (the test must be root for that) and are skipped one by one
// otherwise.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "e2e/harness.h"

namespace nimbrel::e2e {
namespace {

namespace fs = std::filesystem;

// The user and group the program runs as where a case needs someone else.
constexpr int kSpareId = 65534;

bool Root() { return geteuid() == 0; }

const std::string kContent = "First line\r\nSecond line\r\nThird line\r\n";
// kContent after the edit that Edit types.
const std::string kEdited = "First line!\r\nSecond line\r\nThird line\r\n";

struct stat StatOf(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(stat(file.c_str(), &info), 0) << file << ": " << std::strerror(errno);
  return info;
}

void Own(const fs::path& path, int uid, int gid) {
  ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path << ": " << std::strerror(errno);
}

RunOptions In(const fs::path& dir, const std::string& file) {
  RunOptions options;
  options.args = {file};
  options.workingDirectory = dir;
  return options;
}

RunOptions AsSpareUser(RunOptions options) {
  options.uid = kSpareId;
  options.gid = kSpareId;
  return options;
}

// Waits for the list, then adds "!" to the end of line 1.
void Edit(PtyProgram& p, std::string_view added = "!") {
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(25).starts_with("Enter Command"); })) << p.ScreenText();
  p.Send("\r\x1b[F");
  p.Send(added);
  p.Send("\r");
  const std::string shown = "First line" + std::string(added);
  ASSERT_TRUE(p.WaitFor([&] { return !p.CursorVisible() && p.Row(2).starts_with(shown); }))
      << p.ScreenText();
}

// Runs the program, edits line 1 and answers y at the save question.
ExitResult EditAndSave(const RunOptions& options, std::string* screen = nullptr) {
  PtyProgram p(options);
  Edit(p);
  p.Send("\x1b");
  EXPECT_TRUE(p.WaitForText("(y/N)")) << p.ScreenText();
  p.Send("y");
  ExitResult result = p.WaitExit();
  EXPECT_TRUE(result.finished);
  ExpectRestored(p);
  // The rows run together, so a report wrapped at column 80 reads whole.
  if (screen != nullptr) {
    for (int row = 1; row <= p.Rows(); ++row) *screen += p.Row(row);
  }
  return result;
}

// Whose file it is and who saves it.
struct OwnerCase {
  const char* name;
  bool needsRoot;
  bool asSpareUser;  // the program runs as the spare user
  int fileUid;       // -1: the test's own
  mode_t mode;
};

void PrintTo(const OwnerCase& c, std::ostream* out) { *out << c.name; }

class SaveKeepsOwner : public ::testing::TestWithParam<OwnerCase> {};

// Owner, group and permission bits come through a save, and so does a user
// extended attribute where the file system keeps them.
TEST_P(SaveKeepsOwner, AndGroupModeAndAttributes) {
  const OwnerCase& c = GetParam();
  if (c.needsRoot && !Root()) GTEST_SKIP() << "needs root to set up";
  LanguageDir dir(kContent);
  const fs::path file = dir.File();
  if (c.fileUid >= 0) Own(file, c.fileUid, c.fileUid);
  if (c.asSpareUser) Own(dir.Path(), kSpareId, kSpareId);
  ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
  const bool attribute = setxattr(file.c_str(), "user.board", "kept", 4, 0) == 0;
  if (!attribute) std::printf("no user attributes here (%s): not checked\n", std::strerror(errno));
  const struct stat before = StatOf(file);

  RunOptions options = In(dir.Path(), dir.Name());
  if (c.asSpareUser) options = AsSpareUser(options);
  EXPECT_EQ(EditAndSave(options).code, 0);

  EXPECT_EQ(dir.Read(dir.Name()), kEdited);
  const struct stat after = StatOf(file);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  if (attribute) {
    char value[16] = {};
    EXPECT_EQ(getxattr(file.c_str(), "user.board", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  }
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"LANG.TXT", "LANGUAGE.BAK"}));
}

INSTANTIATE_TEST_SUITE_P(
    Save, SaveKeepsOwner,
    ::testing::Values(OwnerCase{.name = "OwnFile",
                                .needsRoot = false,
                                .asSpareUser = false,
                                .fileUid = -1,
                                .mode = 0640},
                      // Root on the board user's private file: it must stay the board's.
                      OwnerCase{.name = "RootOnAnotherUsersFile",
                                .needsRoot = true,
                                .asSpareUser = false,
                                .fileUid = kSpareId,
                                .mode = 0600},
                      // A user who may write a file but not give one away: rewritten in
                      // place, so it stays root's.
                      OwnerCase{.name = "UserOnAFileRootOwns",
                                .needsRoot = true,
                                .asSpareUser = true,
                                .fileUid = 0,
                                .mode = 0666}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadOnlyCase {
  const char* name;
  bool asSpareUser;  // needs root to set up
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.name; }

class SaveRefusesReadOnly : public ::testing::TestWithParam<ReadOnlyCase> {};

// A read-only file is refused with error 5 whatever the directory allows:
// it keeps its bytes, its inode and its bits, and the session's lines go to
// the rescue file the report names.
TEST_P(SaveRefusesReadOnly, WithError5AndRescuesTheLines) {
  const ReadOnlyCase& c = GetParam();
  if (c.asSpareUser && !Root()) GTEST_SKIP() << "needs root to set up";
  LanguageDir dir(kContent);
  const fs::path file = dir.File();
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  if (c.asSpareUser) Own(dir.Path(), kSpareId, kSpareId);  // the directory is the user's
  const struct stat before = StatOf(file);

  RunOptions options = In(dir.Path(), dir.Name());
  if (c.asSpareUser) options = AsSpareUser(options);
  std::string screen;
  EXPECT_EQ(EditAndSave(options, &screen).code, 5);

  EXPECT_NE(screen.find("Runtime error 5: cannot write LANG.TXT: the file is read-only"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("LANG.TXT.save"), std::string::npos) << screen;
  EXPECT_EQ(dir.Read(dir.Name()), kContent);
  const struct stat after = StatOf(file);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(dir.Read("LANG.TXT.save"), kEdited);
  EXPECT_EQ(dir.Read("LANGUAGE.BAK"), kContent);
}

INSTANTIATE_TEST_SUITE_P(Save, SaveRefusesReadOnly,
                         ::testing::Values(
                             // For root too: no write bit at all is read-only.
                             ReadOnlyCase{.name = "NoWriteBitAsTheTestRuns", .asSpareUser = false},
                             ReadOnlyCase{.name = "AnotherUsersFileAsAUser", .asSpareUser = true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Save, AReadOnlyBackupStopsWithError5BeforeAnythingIsDrawn) {
  LanguageDir dir(kContent);
  const std::string oldBackup = "an older backup\r\n";
  std::ofstream(dir.Path() / "LANGUAGE.BAK", std::ios::binary) << oldBackup;
  ASSERT_EQ(chmod((dir.Path() / "LANGUAGE.BAK").c_str(), 0444), 0);
  PtyProgram p(In(dir.Path(), dir.Name()));
  ExitResult result = p.WaitExit();
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.code, 5);
  EXPECT_EQ(p.OutputBeyondQuery().find("\x1b["), std::string::npos) << p.Output();
  EXPECT_NE(p.ScreenText().find("cannot write LANGUAGE.BAK: the file is read-only"),
            std::string::npos)
      << p.ScreenText();
  EXPECT_EQ(dir.Read("LANGUAGE.BAK"), oldBackup);
  EXPECT_EQ(dir.Read(dir.Name()), kContent);
}

// A file of mode 644 that root owns is not read-only to a user: the save's
// refusal says that it belongs to another user.
TEST(Save, AnotherUsersFileIsRefusedAsTheirs) {
  if (!Root()) GTEST_SKIP() << "needs root to run as another user";
  LanguageDir dir(kContent);
  ASSERT_EQ(chmod(dir.File().c_str(), 0644), 0);
  Own(dir.Path(), kSpareId, kSpareId);
  std::string screen;
  EXPECT_EQ(EditAndSave(AsSpareUser(In(dir.Path(), dir.Name())), &screen).code, 5);
  EXPECT_NE(screen.find("cannot write LANG.TXT: the file belongs to another user (user 0)"),
            std::string::npos)
      << screen;
  EXPECT_EQ(dir.Read(dir.Name()), kContent);
  EXPECT_EQ(dir.Read("LANG.TXT.save"), kEdited);
}

// LANGUAGE.BAK is the program's own file. A link of either kind to a file
// root owns, planted in a board user's directory, is replaced by a new
// regular file when root starts the program there: what it named keeps
// its bytes and its single name.
TEST(Save, LanguageBakIsNeverWrittenThroughALink) {
  if (!Root()) GTEST_SKIP() << "needs root to set up";
  for (bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    LanguageDir dir(kContent);
    LanguageDir elsewhere("root's own\r\n", "ROOT.TXT");
    Own(dir.Path(), kSpareId, kSpareId);
    const fs::path backup = dir.Path() / "LANGUAGE.BAK";
    if (symbolic) {
      fs::create_symlink(elsewhere.File(), backup);
      ASSERT_EQ(lchown(backup.c_str(), kSpareId, kSpareId), 0);
    } else {
      fs::create_hard_link(elsewhere.File(), backup);
    }
    PtyProgram p(In(dir.Path(), dir.Name()));
    ASSERT_TRUE(p.WaitForText(kPrompt)) << p.ScreenText();
    QuitWithoutSaving(p);
    EXPECT_EQ(elsewhere.Read("ROOT.TXT"), "root's own\r\n");
    EXPECT_EQ(fs::hard_link_count(elsewhere.File()), 1u);
    EXPECT_FALSE(fs::is_symlink(backup));
    EXPECT_EQ(fs::hard_link_count(backup), 1u);
    EXPECT_EQ(dir.Read("LANGUAGE.BAK"), kContent);
  }
}

// A LANGUAGE.BAK the user may not write is refused with error 5 and the
// reason that holds, and a current directory that won't take a new one
// stops the start; in each, nothing is written.
TEST(Save, ABackupThatCantBeWrittenIsRefusedWithTheReason) {
  if (!Root()) GTEST_SKIP() << "needs root to run as another user";
  struct Case {
    const char* name;
    int backupUid;  // -1: no LANGUAGE.BAK
    mode_t backupMode;
    mode_t directoryMode;
    const char* report;
  } cases[] = {
      {"root's, seen by a user", 0, 0644, 0755,
       "cannot write LANGUAGE.BAK: the file belongs to another user"},
      {"the user's own, no write bit", kSpareId, 0444, 0755,
       "cannot write LANGUAGE.BAK: the file is read-only"},
      {"a directory that won't take it", -1, 0, 0555, "cannot create LANGUAGE.BAK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LanguageDir dir(kContent);
    Own(dir.File(), kSpareId, kSpareId);
    const fs::path backup = dir.Path() / "LANGUAGE.BAK";
    if (c.backupUid >= 0) {
      std::ofstream(backup, std::ios::binary) << "an older backup\r\n";
      Own(backup, c.backupUid, c.backupUid);
      ASSERT_EQ(chmod(backup.c_str(), c.backupMode), 0);
    }
    Own(dir.Path(), kSpareId, kSpareId);
    ASSERT_EQ(chmod(dir.Path().c_str(), c.directoryMode), 0);
    PtyProgram p(AsSpareUser(In(dir.Path(), dir.Name())));
    ExitResult result = p.WaitExit();
    chmod(dir.Path().c_str(), 0755);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.code, 5);
    EXPECT_NE(p.ScreenText().find(c.report), std::string::npos) << p.ScreenText();
    EXPECT_EQ(dir.Read(dir.Name()), kContent);
    if (c.backupUid >= 0) {
      EXPECT_EQ(dir.Read("LANGUAGE.BAK"), "an older backup\r\n");
    }
    EXPECT_EQ(Entries(dir.Path()).size(), c.backupUid >= 0 ? 2u : 1u);
  }
}

// Under a hard file-size limit (`ulimit -f` sets both) a save that grows
// the file fails with the file untouched; the rescue lifts the limit where
// the process may (root with the resource capability), and where it can't,
// the report says that the limit stopped the rescue too.
TEST(Save, AHardFileSizeLimitIsLiftedForTheRescueOrReported) {
  bool mayLift = false;
  {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("CapEff:", 0) == 0)
        mayLift = (std::stoull(line.substr(7), nullptr, 16) >> 24) & 1;
    }
  }
  LanguageDir dir(kContent);
  RunOptions options = In(dir.Path(), dir.Name());
  options.fileSizeLimit = static_cast<long long>(kContent.size());
  options.fileSizeLimitHard = true;
  options.environment = {"TMPDIR=" + dir.Path().string()};
  std::string screen;
  EXPECT_EQ(EditAndSave(options, &screen).code, 101);
  EXPECT_NE(screen.find("cannot write LANG.TXT: File too large"), std::string::npos) << screen;
  EXPECT_EQ(dir.Read(dir.Name()), kContent);
  if (mayLift) {
    EXPECT_NE(screen.find((dir.Path() / "LANG.TXT.save").string()), std::string::npos) << screen;
    EXPECT_EQ(dir.Read("LANG.TXT.save"), kEdited);
  } else {
    EXPECT_NE(screen.find("no rescue file could be written: the file-size limit stopped it too"),
              std::string::npos)
        << screen;
    EXPECT_FALSE(dir.Exists("LANG.TXT.save"));
  }
}

// A writable file in a directory that won't take a new file is rewritten in
// place: same inode, exact contents, nothing else made there.
TEST(Save, AFileInAnUnwritableDirectoryIsRewrittenInPlace) {
  LanguageDir work("");  // the current directory, for LANGUAGE.BAK
  fs::remove(work.File());
  LanguageDir dir(kContent);
  const fs::path file = dir.File();
  RunOptions options = In(work.Path(), file.string());
  if (Root()) {
    // Root writes any directory: the user it runs as may not write this one.
    Own(work.Path(), kSpareId, kSpareId);
    Own(file, kSpareId, kSpareId);
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    options = AsSpareUser(options);
  } else {
    ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
  }
  const struct stat before = StatOf(file);
  EXPECT_EQ(EditAndSave(options).code, 0);
  chmod(dir.Path().c_str(), 0755);
  EXPECT_EQ(dir.Read(dir.Name()), kEdited);
  EXPECT_EQ(StatOf(file).st_ino, before.st_ino);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"LANG.TXT"});
  EXPECT_EQ(work.Read("LANGUAGE.BAK"), kContent);
}

// Both names of a file with two hard links see every save, through either.
TEST(Save, AFileWithTwoHardLinksIsSavedThroughEitherName) {
  LanguageDir dir(kContent);
  fs::create_hard_link(dir.File(), dir.Path() / "OTHER.TXT");
  const ino_t inode = StatOf(dir.File()).st_ino;

  EXPECT_EQ(EditAndSave(In(dir.Path(), "LANG.TXT")).code, 0);
  EXPECT_EQ(dir.Read("OTHER.TXT"), kEdited);
  EXPECT_EQ(EditAndSave(In(dir.Path(), "OTHER.TXT")).code, 0);
  const std::string twice = "First line!!\r\nSecond line\r\nThird line\r\n";
  EXPECT_EQ(dir.Read("LANG.TXT"), twice);
  EXPECT_EQ(dir.Read("OTHER.TXT"), twice);
  EXPECT_EQ(StatOf(dir.File()).st_ino, inode);
  EXPECT_EQ(StatOf(dir.File()).st_nlink, 2u);
  EXPECT_EQ(Entries(dir.Path()),
            (std::vector<std::string>{"LANG.TXT", "LANGUAGE.BAK", "OTHER.TXT"}));
}

// A file-size limit fails the save on either way, replaced or in place,
// before the file loses a byte; the rescue file still gets the lines (a soft
// limit is lifted for it), and the report names it.
TEST(Save, AFileSizeLimitFailsTheSaveAndTheRescueKeepsTheLines) {
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "rewritten in place" : "replaced");
    LanguageDir dir(kContent);
    if (linked) fs::create_hard_link(dir.File(), dir.Path() / "OTHER.TXT");
    RunOptions options = In(dir.Path(), dir.Name());
    options.fileSizeLimit = static_cast<long long>(kContent.size());
    std::string screen;
    EXPECT_EQ(EditAndSave(options, &screen).code, 101);
    EXPECT_NE(screen.find("Runtime error 101: cannot write LANG.TXT: File too large"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find((dir.Path() / "LANG.TXT.save").string()), std::string::npos) << screen;
    EXPECT_EQ(dir.Read(dir.Name()), kContent);
    EXPECT_EQ(dir.Read("LANG.TXT.save"), kEdited);
    EXPECT_EQ(dir.Read("LANGUAGE.BAK"), kContent);
  }
}

// Ended by SIGHUP after an edit, the program leaves the lines in a rescue
// file, a second time in the next free name; without an edit it leaves
// none. The language file is never written.
TEST(Save, AHangUpAfterAnEditLeavesARescueFile) {
  LanguageDir dir(kContent);
  struct Run {
    std::string added;  // "": no edit
    std::vector<std::string> entries;
  };
  const Run runs[] = {
      {"!", {"LANG.TXT", "LANG.TXT.save", "LANGUAGE.BAK"}},
      {"?", {"LANG.TXT", "LANG.TXT.save", "LANG.TXT.save.1", "LANGUAGE.BAK"}},
      {"", {"LANG.TXT", "LANG.TXT.save", "LANG.TXT.save.1", "LANGUAGE.BAK"}},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE("added \"" + run.added + "\"");
    PtyProgram p(In(dir.Path(), dir.Name()));
    if (run.added.empty()) {
      ASSERT_TRUE(p.WaitFor([&] { return p.Row(25).starts_with("Enter Command"); }));
    } else {
      Edit(p, run.added);
    }
    p.Signal(SIGHUP);
    ExitResult result = p.WaitExit();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.code, 128 + SIGHUP);
    // Quietly: nothing said of it on the way out.
    EXPECT_EQ(p.ScreenText().find(".save"), std::string::npos) << p.ScreenText();
    EXPECT_EQ(Entries(dir.Path()), run.entries);
    EXPECT_EQ(dir.Read(dir.Name()), kContent);
  }
  EXPECT_EQ(dir.Read("LANG.TXT.save"), kEdited);
  EXPECT_EQ(dir.Read("LANG.TXT.save.1"), "First line?\r\nSecond line\r\nThird line\r\n");
  EXPECT_EQ(StatOf(dir.Path() / "LANG.TXT.save").st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace nimbrel::e2e
