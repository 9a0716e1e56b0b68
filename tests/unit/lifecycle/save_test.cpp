// Writing a file whole (which way it goes, what a failure leaves) and the
// rescue file's names, with failures made at a chosen byte by the writer
// seam rather than by a real full disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// A write in its two steps. Until Finish the name holds the old file
// (replacing) or the new bytes unflushed (in place); a write dropped
// unfinished leaves the old file and nothing else; a failed flush leaves
// the old file (replacing) or says the file is damaged (in place).
TEST(StartWholeFileWrite, TheReplacementTakesTheNameAtFinish) {
  struct FailingSync : FileWriter {
    int Sync(const std::string&, int) override {
      errno = EIO;
      return -1;
    }
  } failingSync;
  ScratchDir dir;
  const std::string plain = dir.Write("PLAIN.TXT", "old\r\n");
  const std::string linked = dir.Write("LINKED.TXT", "old\r\n");
  fs::create_hard_link(linked, dir.Path() / "OTHER.TXT");
  {
    UnfinishedWrite write = StartWholeFileWrite(plain, "new\r\n");
    EXPECT_EQ(write.Way(), WriteWay::kReplaced);
    EXPECT_EQ(ScratchDir::Read(plain), "old\r\n");
    write.Finish();
    EXPECT_EQ(ScratchDir::Read(plain), "new\r\n");
  }
  {
    UnfinishedWrite write = StartWholeFileWrite(linked, "new\r\n");
    EXPECT_EQ(write.Way(), WriteWay::kRewrittenInPlace);
    EXPECT_EQ(ScratchDir::Read(dir.Path() / "OTHER.TXT"), "new\r\n");
    write.Finish();
  }
  { UnfinishedWrite dropped = StartWholeFileWrite(plain, "dropped\r\n"); }
  EXPECT_EQ(ScratchDir::Read(plain), "new\r\n");
  EXPECT_EQ(EntryCount(dir.Path()), 3);

  for (const std::string& path : {plain, linked}) {
    UnfinishedWrite write =
        StartWholeFileWrite(path, "unflushed\r\n", Durability::kDurable, failingSync);
    try {
      write.Finish();
      ADD_FAILURE() << path << " finished";
    } catch (const FileError& e) {
      EXPECT_EQ(e.code, kErrorDiskWrite);
      EXPECT_EQ(e.damaged, path == linked) << path;
    }
    write.Finish();  // once only: a second call does nothing
  }
  EXPECT_EQ(ScratchDir::Read(plain), "new\r\n");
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
// the file is damaged, one at the first byte that it is not, and leaves it
// exactly as it was, not lengthened by the room taken for longer bytes.
TEST(WriteWholeFile, AWriteFailingPartWaySaysWhatItLeft) {
  struct Case {
    const char* name;
    bool linked;
    std::string bytes;
    std::uint64_t failAt;
    bool damaged;
    std::string left;
  } cases[] = {
      {"replaced", false, "new!\r\n", 4, false, "original\r\n"},
      {"in place, at the first byte", true, "new!\r\n", 0, false, "original\r\n"},
      {"in place, longer, at the first byte", true, "a longer new text\r\n", 0, false,
       "original\r\n"},
      {"in place, part-way", true, "new!\r\n", 4, true, "new!inal\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.Write("LANG.TXT", "original\r\n");
    if (c.linked) fs::create_hard_link(path, dir.Path() / "OTHER.TXT");
    FailingWriter writer(path, c.failAt, ENOSPC);
    try {
      WriteWholeFile(path, c.bytes, Durability::kDurable, writer);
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

// A POSIX ACL as the kernel stores it in an extended attribute: a version,
// then (tag, permissions, id) entries in tag order.
std::string AclValue(std::uint32_t extraUser) {
  std::string value;
  auto put = [&](std::uint32_t n, int bytes) {
    for (int i = 0; i < bytes; ++i) value += static_cast<char>((n >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  const std::uint32_t kUndefined = 0xFFFFFFFF;
  struct Entry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  } entries[] = {{0x01, 6, kUndefined},
                 {0x02, 4, extraUser},
                 {0x04, 4, kUndefined},
                 {0x10, 4, kUndefined},
                 {0x20, 0, kUndefined}};
  for (const Entry& e : entries) put(e.tag, 2), put(e.permissions, 2), put(e.id, 4);
  return value;
}

std::string AttributeOf(const std::string& path, const char* name) {
  char value[256];
  ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(n));
}

// The replacement carries the original's ACL, and no ACL it didn't have,
// even where the directory's default ACL would give a new file one.
TEST(WriteWholeFile, AReplacementHasExactlyTheOriginalsAcl) {
  ScratchDir dir;
  const std::string acl = AclValue(65534);
  if (setxattr(dir.Path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  }
  const std::string with = dir.Write("WITH.TXT", "old\r\n");
  const std::string without = dir.Write("WITHOUT.TXT", "old\r\n");
  ASSERT_EQ(removexattr(without.c_str(), "system.posix_acl_access"), 0);
  ASSERT_EQ(setxattr(with.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
  ASSERT_EQ(chmod(with.c_str(), 0640), 0);
  ASSERT_EQ(chmod(without.c_str(), 0604), 0);
  const std::string kept = AttributeOf(with, "system.posix_acl_access");

  EXPECT_EQ(WriteWholeFile(with, "new\r\n"), WriteWay::kReplaced);
  EXPECT_EQ(WriteWholeFile(without, "new\r\n"), WriteWay::kReplaced);
  EXPECT_EQ(AttributeOf(with, "system.posix_acl_access"), kept);
  EXPECT_EQ(AttributeOf(without, "system.posix_acl_access"), "(none)");
  struct stat info {};
  ASSERT_EQ(stat(without.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  ASSERT_EQ(stat(with.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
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
  EXPECT_EQ(WriteRescue(path, "one\r\n").path, path + ".save.2");
  EXPECT_EQ(WriteRescue(path, "two\r\n").path, path + ".save.3");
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
  EXPECT_EQ(WriteRescue(gone, "lines\r\n").path, (dir.Path() / "LANG.TXT.save").string());

  FailingWriter full("LANG.TXT.save.1", 3, ENOSPC);  // the current directory fills up
  const std::string inHome = (dir.Path() / "home" / "LANG.TXT.save").string();
  EXPECT_EQ(WriteRescue(gone, "more lines\r\n", full).path, inHome);
  EXPECT_TRUE(full.Failed());
  EXPECT_FALSE(fs::exists(dir.Path() / "LANG.TXT.save.1"));
  EXPECT_EQ(ScratchDir::Read(inHome), "more lines\r\n");

  struct FullEverywhere : FileWriter {
    ssize_t Write(const std::string&, int, std::string_view) override {
      errno = ENOSPC;
      return -1;
    }
  } failEverywhere;
  EXPECT_EQ(WriteRescue(gone, "lost\r\n", failEverywhere).path, "");
}

}  // namespace
}  // namespace nimbrel
