// Writing a file whole (which way it goes, what a failure leaves) and the
// rescue file's names, with failures made at a chosen byte by the writer
// seam rather than by a real full disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lifecycle/rescue.h"
#include "platform/text_file.h"
#include "support/scratch_dir.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

int EntryCount(const fs::path& dir) {
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir)) (void)e, ++entries;
  return entries;
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

TEST(WriteWholeFile, ReplacesAPlainFileAndRewritesALinkedOneInPlace) {
  ScratchDir dir;
  const std::string plain = dir.Write("PLAIN.TXT", "old\r\n");
  const std::string linked = dir.Write("LINKED.TXT", "old\r\n");
  fs::create_hard_link(linked, dir.Path() / "OTHER.TXT");
  const ino_t linkedInode = InodeOf(linked);

  EXPECT_EQ(WriteWholeFile(plain, "new, and longer\r\n"), WriteWay::kReplaced);
  EXPECT_EQ(WriteWholeFile(linked, "new, and longer\r\n"), WriteWay::kRewrittenInPlace);
  EXPECT_EQ(ScratchDir::Read(dir.Path() / "OTHER.TXT"), "new, and longer\r\n");
  // Shorter: the rest of the old bytes are cut off.
  EXPECT_EQ(WriteWholeFile(linked, "n\r\n"), WriteWay::kRewrittenInPlace);
  EXPECT_EQ(ScratchDir::Read(linked), "n\r\n");
  EXPECT_EQ(InodeOf(linked), linkedInode);
  EXPECT_EQ(EntryCount(dir.Path()), 3);
}

TEST(WriteWholeFile, RefusesAFileWithNoWriteBitBeforeWritingAnything) {
  ScratchDir dir;
  const std::string path = dir.Write("RO.TXT", "keep\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  FailingWriter writer(path, 0, EIO);  // any write at all would show
  try {
    WriteWholeFile(path, "lost\r\n", Durability::kDurable, writer);
    ADD_FAILURE() << "written";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code, kErrorAccessDenied);
    EXPECT_FALSE(e.damaged);
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(writer.Failed());
  EXPECT_EQ(ScratchDir::Read(path), "keep\r\n");
  EXPECT_EQ(EntryCount(dir.Path()), 1);
}

// A write that fails at a chosen byte: replacing, the file is untouched and
// no temporary file stays; in place, a failure after the first byte says
// the file is damaged, one at the first byte that it is not.
TEST(WriteWholeFile, AWriteFailingPartWaySaysWhatItLeft) {
  struct Case {
    const char* name;
    bool linked;
    std::uint64_t failAt;
    bool damaged;
    std::string left;
  } cases[] = {
      {"replaced", false, 4, false, "original\r\n"},
      {"in place, at the first byte", true, 0, false, "original\r\n"},
      {"in place, part-way", true, 4, true, "new!inal\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.Write("LANG.TXT", "original\r\n");
    if (c.linked) fs::create_hard_link(path, dir.Path() / "OTHER.TXT");
    FailingWriter writer(path, c.failAt, ENOSPC);
    try {
      WriteWholeFile(path, "new!\r\n", Durability::kDurable, writer);
      ADD_FAILURE() << "written";
    } catch (const FileError& e) {
      EXPECT_EQ(e.code, kErrorDiskWrite);
      EXPECT_EQ(e.damaged, c.damaged);
      EXPECT_EQ(std::string(e.what()).find("incomplete") != std::string::npos, c.damaged)
          << e.what();
    }
    EXPECT_TRUE(writer.Failed());
    // In place the new bytes go over the old ones before the file is cut.
    EXPECT_EQ(ScratchDir::Read(path), c.left);
    EXPECT_EQ(EntryCount(dir.Path()), c.linked ? 2 : 1);
  }
}

struct HomeSetting {
  explicit HomeSetting(const std::string& home) {
    if (const char* old = std::getenv("HOME")) previous = old;
    setenv("HOME", home.c_str(), 1);
  }
  ~HomeSetting() { setenv("HOME", previous.c_str(), 1); }
  std::string previous;
};

TEST(Rescue, TakesTheFirstFreeNumberAndNeverOverwrites) {
  ScratchDir dir;
  fs::create_directory(dir.Path() / "lang");
  const std::string path = dir.Write("lang/LANG.TXT", "file\r\n");
  dir.Write("lang/LANG.TXT.save", "an older rescue\r\n");
  fs::create_symlink("nowhere", dir.Path() / "lang" / "LANG.TXT.save.1");
  EXPECT_EQ(WriteRescue(path, "one\r\n"), path + ".save.2");
  EXPECT_EQ(WriteRescue(path, "two\r\n"), path + ".save.3");
  EXPECT_EQ(ScratchDir::Read(path + ".save"), "an older rescue\r\n");
  EXPECT_FALSE(fs::exists(dir.Path() / "lang" / "nowhere"));
  EXPECT_EQ(ScratchDir::Read(path + ".save.2"), "one\r\n");
  EXPECT_EQ(ScratchDir::Read(path + ".save.3"), "two\r\n");
  EXPECT_EQ(ScratchDir::Read(path), "file\r\n");
  struct stat info {};
  ASSERT_EQ(stat((path + ".save.2").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Beside the file, else the current directory, else $HOME; a place that
// fails part-way keeps nothing of it.
TEST(Rescue, FallsBackToTheCurrentDirectoryThenHome) {
  ScratchDir dir;
  fs::create_directory(dir.Path() / "home");
  HomeSetting home((dir.Path() / "home").string());
  const std::string gone = "missing/LANG.TXT";  // beside it fails
  EXPECT_EQ(WriteRescue(gone, "lines\r\n"), "LANG.TXT.save");

  FailingWriter full("LANG.TXT.save.1", 3, ENOSPC);  // the current directory fills up
  const std::string inHome = (dir.Path() / "home" / "LANG.TXT.save").string();
  EXPECT_EQ(WriteRescue(gone, "more lines\r\n", full), inHome);
  EXPECT_TRUE(full.Failed());
  EXPECT_FALSE(fs::exists(dir.Path() / "LANG.TXT.save.1"));
  EXPECT_EQ(ScratchDir::Read(inHome), "more lines\r\n");

  struct FullEverywhere : FileWriter {
    ssize_t Write(const std::string&, int, std::string_view) override {
      errno = ENOSPC;
      return -1;
    }
  } failEverywhere;
  EXPECT_EQ(WriteRescue(gone, "lost\r\n", failEverywhere), "");
}

}  // namespace
}  // namespace nimbrel
