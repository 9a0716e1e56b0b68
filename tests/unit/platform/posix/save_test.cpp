// Writing a file whole (which way it goes, what a failure leaves) and the
// rescue file's names, with failures made at a chosen byte by the writer
// seam rather than by a real full disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lifecycle/program.h"
#include "lifecycle/rescue.h"
#include "platform/keys.h"
#include "platform/memory_backend.h"
#include "platform/text_file.h"
#include "support/scratch_dir.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

// Fails chosen system calls of a write: the nth call of a name (counted
// over every file, "write" and "fsync" included) fails with the errno.
struct CallFault {
  std::string call;
  int nth;
  int error;
};
class FaultingWriter : public FileWriter {
 public:
  explicit FaultingWriter(std::vector<CallFault> faults) : faults_(std::move(faults)) {}
  int Fault(const std::string&, std::string_view call) override { return Next(call); }
  std::ptrdiff_t Write(const std::string& path, int fd, std::string_view bytes) override {
    if (const int error = Next("write")) return errno = error, -1;
    return FileWriter::Write(path, fd, bytes);
  }
  int Sync(const std::string& path, int fd) override {
    if (onSync) onSync(path);
    if (const int error = Next("fsync")) return errno = error, -1;
    return FileWriter::Sync(path, fd);
  }
  std::function<void(const std::string&)> onSync;

 private:
  int Next(std::string_view call) {
    const int seen = ++seen_[std::string(call)];
    for (const CallFault& f : faults_) {
      if (f.call == call && f.nth == seen) return f.error;
    }
    return 0;
  }
  std::vector<CallFault> faults_;
  std::map<std::string, int> seen_;
};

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
      EXPECT_EQ(e.Damaged(), path == linked) << path;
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
    EXPECT_FALSE(e.Damaged());
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(writer.Failed());
  EXPECT_EQ(ScratchDir::Read(path), "keep\r\n");
  EXPECT_EQ(EntryCount(dir.Path()), 1);
}

// A refusal says which reason holds: no write bit, another user's file, a
// read-only file system.
TEST(WriteWholeFile, ARefusalSaysWhichReasonHolds) {
  struct Case {
    const char* name;
    mode_t mode;
    int owner;  // -1: the test's own
    std::vector<CallFault> faults;
    const char* reason;
  } cases[] = {
      {"no write bit", 0444, -1, {}, "the file is read-only"},
      {"a read-only file system",
       0644,
       -1,
       {{"faccessat", 1, EROFS}},
       "the file system is read-only"},
      {"another user's",
       0644,
       65534,
       {{"faccessat", 1, EACCES}},
       "the file belongs to another user (user 65534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner >= 0 && geteuid() != 0) continue;
    ScratchDir dir;
    const std::string path = dir.Write("LANG.TXT", "keep\r\n");
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    if (c.owner >= 0) {
      ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
    }
    FaultingWriter writer(c.faults);
    try {
      WriteWholeFile(path, "lost\r\n", Durability::kDurable, writer);
      ADD_FAILURE() << "written";
    } catch (const FileError& e) {
      EXPECT_EQ(e.code, kErrorAccessDenied);
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    EXPECT_EQ(ScratchDir::Read(path), "keep\r\n");
  }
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
      EXPECT_EQ(e.Damaged(), c.damaged);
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
    std::ptrdiff_t Write(const std::string&, int, std::string_view) override {
      errno = ENOSPC;
      return -1;
    }
  } failEverywhere;
  EXPECT_EQ(WriteRescue(gone, "lost\r\n", failEverywhere).path, "");
}

// A rewrite in place (the file has a second name) with one call failing:
// until the first new byte is down the file stays exactly as it was and no
// copy is needed; the copy is kept, of every new byte, while the file still
// holds its old ones; after that a failure says the file is damaged. A
// signal's interruption of any call is no failure at all.
TEST(WriteWholeFile, InPlaceEachFailureLeavesTheFileWholeOrSaysItIsDamaged) {
  const std::string old = "the original text\r\n";
  const std::string longer = "a new text, longer than the old one\r\n";
  const std::string shorter = "new\r\n";
  struct Case {
    const char* name;
    std::vector<CallFault> faults;
    const std::string* bytes;
    bool fails;
    bool damaged;
    bool kept;  // the copy was asked for
  } cases[] = {
      {.name = "open refused",
       .faults = {{"open", 1, EACCES}},
       .bytes = &longer,
       .fails = true,
       .damaged = false,
       .kept = false},
      {.name = "its length unknown",
       .faults = {{"fstat", 1, EIO}},
       .bytes = &longer,
       .fails = true,
       .damaged = false,
       .kept = false},
      {.name = "no room to reserve",
       .faults = {{"fallocate", 1, ENOSPC}},
       .bytes = &longer,
       .fails = true,
       .damaged = false,
       .kept = false},
      {.name = "no reserve here, room enough",
       .faults = {{"fallocate", 1, EOPNOTSUPP}},
       .bytes = &longer,
       .fails = false,
       .damaged = false,
       .kept = true},
      {.name = "no reserve, free space unknown",
       .faults = {{"fallocate", 1, EOPNOTSUPP}, {"fstatvfs", 1, EIO}},
       .bytes = &longer,
       .fails = true,
       .damaged = false,
       .kept = false},
      {.name = "the first write",
       .faults = {{"write", 1, ENOSPC}},
       .bytes = &longer,
       .fails = true,
       .damaged = false,
       .kept = true},
      {.name = "the first write, then the check of the length",
       .faults = {{"write", 1, ENOSPC}, {"fstat", 2, EIO}},
       .bytes = &longer,
       .fails = true,
       .damaged = true,
       .kept = true},
      {.name = "the cut",
       .faults = {{"ftruncate", 1, EIO}},
       .bytes = &shorter,
       .fails = true,
       .damaged = true,
       .kept = true},
      {.name = "the flush",
       .faults = {{"fsync", 1, EIO}},
       .bytes = &shorter,
       .fails = true,
       .damaged = true,
       .kept = true},
      {.name = "the close",
       .faults = {{"close", 1, EIO}},
       .bytes = &shorter,
       .fails = true,
       .damaged = true,
       .kept = true},
      {.name = "interrupted everywhere",
       .faults = {{"open", 1, EINTR},
                  {"fstat", 1, EINTR},
                  {"fallocate", 1, EINTR},
                  {"write", 1, EINTR},
                  {"fsync", 1, EINTR},
                  {"close", 1, EINTR}},
       .bytes = &longer,
       .fails = false,
       .damaged = false,
       .kept = true},
      {.name = "interrupted cut",
       .faults = {{"ftruncate", 1, EINTR}},
       .bytes = &shorter,
       .fails = false,
       .damaged = false,
       .kept = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.Write("LANG.TXT", old);
    fs::create_hard_link(path, dir.Path() / "OTHER.TXT");
    const ino_t inode = InodeOf(path);
    FaultingWriter writer(c.faults);
    std::string kept;
    bool keptBeforeAnyByte = false;
    const KeepCopy keep = [&](std::string_view bytes) {
      kept = bytes;
      keptBeforeAnyByte = ScratchDir::Read(path) == old;
    };
    try {
      EXPECT_EQ(WriteWholeFile(path, *c.bytes, Durability::kDurable, writer, keep),
                WriteWay::kRewrittenInPlace);
      EXPECT_FALSE(c.fails) << "saved";
      EXPECT_EQ(ScratchDir::Read(path), *c.bytes);
    } catch (const FileError& e) {
      EXPECT_TRUE(c.fails) << e.what();
      EXPECT_EQ(e.Damaged(), c.damaged) << e.what();
      EXPECT_EQ(std::string(e.what()).find("incomplete") != std::string::npos, c.damaged)
          << e.what();
      if (!c.damaged) {
        EXPECT_EQ(ScratchDir::Read(path), old);
      } else if (c.bytes == &shorter) {
        // Every new line is down: it reads as them, to the Ctrl-Z after them.
        const std::string left = ScratchDir::Read(path);
        EXPECT_EQ(left.substr(0, left.find('\x1a')), shorter);
      }
    }
    EXPECT_EQ(!kept.empty(), c.kept);
    if (c.kept) {
      EXPECT_EQ(kept, *c.bytes);
      EXPECT_TRUE(keptBeforeAnyByte);
    }
    EXPECT_EQ(InodeOf(path), inode);
    EXPECT_EQ(EntryCount(dir.Path()), 2);
  }
}

// Where no reserve can be had, the free space is checked before the first
// byte: a save that can't fit is refused with the file untouched. On a
// small memory file system of its own, where the machine lets us mount.
TEST(WriteWholeFile, WithoutAReserveASaveThatCantFitIsRefused) {
  ScratchDir dir;
  const fs::path disk = dir.Path() / "disk";
  fs::create_directory(disk);
  if (mount("nimbrel-test", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no tmpfs mount here: " << std::strerror(errno);
  }
  const std::string path = (disk / "LANG.TXT").string();
  {
    std::ofstream(path, std::ios::binary) << "old\r\n";
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
    }
  }
  fs::create_hard_link(path, disk / "OTHER.TXT");
  bool kept = false;
  FaultingWriter noReserve({{"fallocate", 1, EOPNOTSUPP}});
  try {
    WriteWholeFile(path, std::string(8192, 'n'), Durability::kDurable, noReserve,
                   [&](std::string_view) { kept = true; });
    ADD_FAILURE() << "saved";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code, kErrorDiskWrite);
    EXPECT_FALSE(e.Damaged());
    EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
  }
  EXPECT_FALSE(kept);
  EXPECT_EQ(ScratchDir::Read(path), "old\r\n");
  umount(disk.c_str());
}

// A copy that can't be kept refuses the rewrite before any byte is written.
TEST(WriteWholeFile, InPlaceWithoutACopyIsRefusedUntouched) {
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "old\r\n");
  fs::create_hard_link(path, dir.Path() / "OTHER.TXT");
  const KeepCopy refuse = [](std::string_view) { throw FileError(kErrorDiskWrite, "no copy"); };
  EXPECT_THROW(WriteWholeFile(path, "new\r\n", Durability::kDurable, SystemWriter(), refuse),
               FileError);
  EXPECT_EQ(ScratchDir::Read(path), "old\r\n");
}

// Whatever of the original a new file can't be given, or can't be read,
// sends the save in place, which keeps it all: never a new file with less.
TEST(WriteWholeFile, AnythingAReplacementCantBeGivenSendsItInPlace) {
  // The original is read through the second open (the first makes the new
  // file), and each call that reads comes first for the original.
  const CallFault faults[] = {{"open", 2, EACCES},    {"fstat", 1, EIO},      {"fstat", 2, EIO},
                              {"flistxattr", 1, EIO}, {"flistxattr", 2, EIO}, {"fgetxattr", 1, EIO},
                              {"fsetxattr", 1, EIO},  {"fchmod", 1, EIO}};
  for (const CallFault& fault : faults) {
    SCOPED_TRACE(fault.call + " " + std::to_string(fault.nth));
    ScratchDir dir;
    const std::string path = dir.Write("LANG.TXT", "old\r\n");
    if (setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0) {
      GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    }
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const ino_t inode = InodeOf(path);
    FaultingWriter writer({fault});
    EXPECT_EQ(
        WriteWholeFile(path, "new\r\n", Durability::kDurable, writer, [](std::string_view) {}),
        WriteWay::kRewrittenInPlace);
    EXPECT_EQ(ScratchDir::Read(path), "new\r\n");
    EXPECT_EQ(InodeOf(path), inode);
    EXPECT_EQ(AttributeOf(path, "user.note"), "kept");
    EXPECT_EQ(EntryCount(dir.Path()), 1);
  }
  if (geteuid() == 0) {
    // Another user's file, saved by root: the new file can't be given away.
    ScratchDir dir;
    const std::string path = dir.Write("LANG.TXT", "old\r\n");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    FaultingWriter writer({{"fchown", 1, EPERM}});
    EXPECT_EQ(
        WriteWholeFile(path, "new\r\n", Durability::kDurable, writer, [](std::string_view) {}),
        WriteWay::kRewrittenInPlace);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
  }
}

// A directory that takes no new file, for want of the right or of room (no
// inode or block left, a quota), sends the save in place, under its usual
// reserve; any other failure of the create fails it, the file untouched.
TEST(WriteWholeFile, ACreateRefusedForWantOfRightOrRoomGoesInPlace) {
  struct Case {
    int error;
    bool inPlace;
  };
  for (const Case& c : {Case{EACCES, true}, Case{EPERM, true}, Case{ENOSPC, true},
                        Case{EDQUOT, true}, Case{EIO, false}}) {
    SCOPED_TRACE(std::strerror(c.error));
    ScratchDir dir;
    const std::string path = dir.Write("LANG.TXT", "old\r\n");
    const ino_t inode = InodeOf(path);
    FaultingWriter refusing({{"open", 1, c.error}});
    bool kept = false;
    const KeepCopy keep = [&](std::string_view) { kept = true; };
    if (c.inPlace) {
      EXPECT_EQ(WriteWholeFile(path, "new\r\n", Durability::kDurable, refusing, keep),
                WriteWay::kRewrittenInPlace);
      EXPECT_EQ(ScratchDir::Read(path), "new\r\n");
      EXPECT_EQ(InodeOf(path), inode);
    } else {
      EXPECT_THROW(WriteWholeFile(path, "new\r\n", Durability::kDurable, refusing, keep),
                   FileError);
      EXPECT_EQ(ScratchDir::Read(path), "old\r\n");
    }
    EXPECT_EQ(kept, c.inPlace);
    EXPECT_EQ(EntryCount(dir.Path()), 1);
  }
}

// A file system without modes answers ENOSYS (fusefat), EPERM (the
// kernel's vfat) or EOPNOTSUPP to fchmod on a file of the program's own:
// LANGUAGE.BAK is made all the same, and so is a replacement where the new
// file has the original's bits anyway (as every file there has); where it
// hasn't, the save goes in place, which keeps them.
TEST(WriteWholeFile, AFileSystemWithoutModesTakesTheBackupAndAnExactReplacement) {
  for (int error : {ENOSYS, EOPNOTSUPP, EPERM}) {
    SCOPED_TRACE(std::strerror(error));
    for (mode_t mode : {0600, 0644}) {
      SCOPED_TRACE(mode);
      ScratchDir dir;
      const std::string path = dir.Write("LANG.TXT", "old\r\n");
      ASSERT_EQ(chmod(path.c_str(), mode), 0);
      FaultingWriter noModes({{"fchmod", 1, error}});
      // The new file is made 0600.
      const WriteWay way = mode == 0600 ? WriteWay::kReplaced : WriteWay::kRewrittenInPlace;
      EXPECT_EQ(
          WriteWholeFile(path, "new\r\n", Durability::kDurable, noModes, [](std::string_view) {}),
          way);
      EXPECT_EQ(ScratchDir::Read(path), "new\r\n");
      struct stat info {};
      ASSERT_EQ(stat(path.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, mode);
      FaultingWriter noModesForTheBackup({{"fchmod", 1, error}});
      StartOwnFileWrite("LANGUAGE.BAK", "backup\r\n", Durability::kDurable, noModesForTheBackup)
          .Finish();
      EXPECT_EQ(ScratchDir::Read(dir.Path() / "LANGUAGE.BAK"), "backup\r\n");
      EXPECT_EQ(EntryCount(dir.Path()), 2);
    }
  }
}

// The owner, the bits and the attributes a replacement is given all come
// from one file, the one opened: another file swapped in under the name
// meanwhile gives it nothing.
TEST(WriteWholeFile, AReplacementTakesTheAttributesOfTheFileItOpened) {
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "old\r\n");
  const std::string swapped = dir.Write("SWAPPED.TXT", "theirs\r\n");
  if (setxattr(path.c_str(), "user.note", "mine", 4, 0) != 0 ||
      setxattr(swapped.c_str(), "user.note", "theirs", 6, 0) != 0) {
    GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
  }
  struct SwappingWriter : FaultingWriter {
    SwappingWriter(std::string from, std::string to)
        : FaultingWriter({}), from(std::move(from)), to(std::move(to)) {}
    int Fault(const std::string& file, std::string_view call) override {
      if (call == "flistxattr" && !swapped) {
        swapped = true;
        fs::rename(from, to);
      }
      return FaultingWriter::Fault(file, call);
    }
    std::string from, to;
    bool swapped = false;
  } writer(swapped, path);
  EXPECT_EQ(WriteWholeFile(path, "new\r\n", Durability::kDurable, writer, [](std::string_view) {}),
            WriteWay::kReplaced);
  EXPECT_TRUE(writer.swapped);
  EXPECT_EQ(ScratchDir::Read(path), "new\r\n");
  EXPECT_EQ(AttributeOf(path, "user.note"), "mine");
}

// A name that can't be looked up for any reason but "no such file" fails
// the save with nothing written: the link stays a link, its file untouched.
TEST(WriteWholeFile, ALookUpThatFailsFailsTheSave) {
  for (const char* call : {"lstat", "readlink", "stat", "faccessat"}) {
    SCOPED_TRACE(call);
    ScratchDir dir;
    const std::string target = dir.Write("REAL.TXT", "old\r\n");
    const std::string link = (dir.Path() / "LANG.TXT").string();
    fs::create_symlink("REAL.TXT", link);
    FaultingWriter writer({{call, 1, EIO}});
    try {
      WriteWholeFile(link, "new\r\n", Durability::kDurable, writer);
      ADD_FAILURE() << "saved";
    } catch (const FileError& e) {
      EXPECT_EQ(e.code, kErrorDiskWrite) << e.what();
      EXPECT_FALSE(e.Damaged());
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ScratchDir::Read(target), "old\r\n");
    EXPECT_EQ(EntryCount(dir.Path()), 2);
  }
}

// The new file of a replacement has no name until it is whole and flushed;
// where it must have one, a failure removes it, and one that can't be
// removed is named in the report.
TEST(WriteWholeFile, AReplacementsNewFileNeverOutlivesAFailure) {
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "old\r\n");
  FaultingWriter unnamed({});
  unnamed.onSync = [&](const std::string&) { EXPECT_EQ(EntryCount(dir.Path()), 1); };
  EXPECT_EQ(WriteWholeFile(path, "new\r\n", Durability::kDurable, unnamed), WriteWay::kReplaced);
  EXPECT_EQ(ScratchDir::Read(path), "new\r\n");

  for (const char* call : {"write", "fsync", "rename"}) {
    SCOPED_TRACE(call);
    // No unnamed files here: the new file has a hidden name from the start.
    FaultingWriter named({{"open", 1, EOPNOTSUPP}, {call, 1, EIO}});
    EXPECT_THROW(WriteWholeFile(path, "lost\r\n", Durability::kDurable, named), FileError);
    EXPECT_EQ(ScratchDir::Read(path), "new\r\n");
    EXPECT_EQ(EntryCount(dir.Path()), 1);
  }
  FaultingWriter stuck({{"open", 1, EOPNOTSUPP}, {"write", 1, ENOSPC}, {"unlink", 1, EIO}});
  try {
    WriteWholeFile(path, "lost\r\n", Durability::kDurable, stuck);
    ADD_FAILURE() << "saved";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("could not be removed"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find((dir.Path() / ".LANG.TXT.").string()), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(EntryCount(dir.Path()), 2);
}

// Given the identity the file had when loaded, the write checks it again
// as late as it can: on the file it opened (in place) and on the name just
// before the rename (replacing). Another program's change at that moment is
// left as it is, and nothing else stays.
TEST(WriteWholeFile, AFileChangedAtTheLastMomentIsLeftAsItIs) {
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place" : "replaced");
    ScratchDir dir;
    const std::string path = dir.Write("LANG.TXT", "loaded\r\n");
    if (linked) fs::create_hard_link(path, dir.Path() / "OTHER.TXT");
    FileIdentity loaded;
    ASSERT_TRUE(CurrentIdentity(path, loaded));
    // The other program writes just before the call that the check follows.
    struct ChangingWriter : FaultingWriter {
      ChangingWriter(std::string file, const char* call, int nth)
          : FaultingWriter({}), file(std::move(file)), call(call), nth(nth) {}
      int Fault(const std::string& path, std::string_view name) override {
        if (name == call && ++seen == nth) {
          changed = true;
          std::ofstream(file, std::ios::binary | std::ios::app) << "theirs\r\n";
        }
        return FaultingWriter::Fault(path, name);
      }
      std::string file;
      std::string_view call;
      int nth;
      int seen = 0;
      bool changed = false;
    } writer(path, linked ? "fstat" : "stat", linked ? 1 : 2);
    bool kept = false;
    EXPECT_THROW(WriteWholeFile(
                     path, "mine\r\n", Durability::kDurable, writer,
                     [&](std::string_view) { kept = true; }, &loaded),
                 FileChangedUnderWrite);
    EXPECT_TRUE(writer.changed);
    EXPECT_FALSE(kept);
    EXPECT_EQ(ScratchDir::Read(path), "loaded\r\ntheirs\r\n");
    EXPECT_EQ(EntryCount(dir.Path()), linked ? 2 : 1);
    // Unchanged, it is saved.
    ASSERT_TRUE(CurrentIdentity(path, loaded));
    WriteWholeFile(
        path, "mine\r\n", Durability::kDurable, SystemWriter(), [](std::string_view) {}, &loaded);
    EXPECT_EQ(ScratchDir::Read(path), "mine\r\n");
  }
  // A last look-up that fails is a failed save, not a change.
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "loaded\r\n");
  FileIdentity loaded;
  ASSERT_TRUE(CurrentIdentity(path, loaded));
  FaultingWriter failing({{"stat", 2, EIO}});
  try {
    WriteWholeFile(path, "mine\r\n", Durability::kDurable, failing, {}, &loaded);
    ADD_FAILURE() << "saved";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code, kErrorDiskWrite);
    EXPECT_NE(std::string(e.what()).find("cannot look up"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ScratchDir::Read(path), "loaded\r\n");
  EXPECT_EQ(EntryCount(dir.Path()), 1);
}

// LANGUAGE.BAK is the program's own file: a link of either kind, or a FIFO,
// is replaced by a new file, and what a link named keeps its bytes; a directory that won't
// take a new file stops the write with error 5.
TEST(StartOwnFileWrite, ReplacesTheNameAndNeverWritesThroughIt) {
  ScratchDir dir;
  const std::string other = dir.Write("OTHER", "someone else's\r\n");
  fs::create_symlink(other, dir.Path() / "BY_SYMLINK");
  fs::create_hard_link(other, dir.Path() / "BY_HARD_LINK");
  fs::create_symlink("nowhere", dir.Path() / "DANGLING");
  ASSERT_EQ(mkfifo((dir.Path() / "FIFO").c_str(), 0644), 0);  // opened, it would block
  for (const char* name : {"BY_SYMLINK", "BY_HARD_LINK", "DANGLING", "FIFO"}) {
    SCOPED_TRACE(name);
    UnfinishedWrite write = StartOwnFileWrite(name, "backup\r\n");
    write.Finish();
    EXPECT_FALSE(fs::is_symlink(dir.Path() / name));
    EXPECT_EQ(ScratchDir::Read(dir.Path() / name), "backup\r\n");
    EXPECT_EQ(fs::hard_link_count(dir.Path() / name), 1u);
  }
  EXPECT_EQ(ScratchDir::Read(other), "someone else's\r\n");
  EXPECT_EQ(fs::hard_link_count(other), 1u);
  EXPECT_FALSE(fs::exists(dir.Path() / "nowhere"));

  FaultingWriter refusing({{"open", 1, EACCES}});
  try {
    StartOwnFileWrite("BY_SYMLINK", "never\r\n", Durability::kDurable, refusing);
    ADD_FAILURE() << "written";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code, kErrorAccessDenied) << e.what();
  }
  EXPECT_EQ(ScratchDir::Read(dir.Path() / "BY_SYMLINK"), "backup\r\n");
  // Dropped unfinished, it leaves the old file and nothing else.
  { UnfinishedWrite dropped = StartOwnFileWrite("BY_SYMLINK", "dropped\r\n"); }
  EXPECT_EQ(ScratchDir::Read(dir.Path() / "BY_SYMLINK"), "backup\r\n");
  EXPECT_EQ(EntryCount(dir.Path()), 5);
}

struct VariableSetting {
  VariableSetting(const char* name, const char* value) : name(name) {
    if (const char* old = std::getenv(name)) had = true, previous = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~VariableSetting() {
    if (had) {
      setenv(name, previous.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  const char* name;
  bool had = false;
  std::string previous;
};

// A writer that refuses every file but those under one directory.
struct OnlyUnder : FaultingWriter {
  explicit OnlyUnder(std::string dir) : FaultingWriter({}), dir(std::move(dir)) {}
  int Fault(const std::string& path, std::string_view call) override {
    return path.rfind(dir, 0) == 0 ? FaultingWriter::Fault(path, call) : EACCES;
  }
  std::string dir;
};

// When the file's directory, the current directory and $HOME refuse it (or
// HOME is unset), the rescue goes to the temporary directory, named in
// full, readable by its owner only; when that fails too, the report says so.
TEST(Rescue, TheTemporaryDirectoryIsTheLastPlace) {
  ScratchDir dir;
  fs::create_directory(dir.Path() / "tmp");
  VariableSetting tmp("TMPDIR", (dir.Path() / "tmp").c_str());
  const std::string inTmp = (dir.Path() / "tmp" / "LANG.TXT.save").string();
  for (const char* home : {"", "unset"}) {
    SCOPED_TRACE(std::string("HOME ") + home);
    VariableSetting homeSetting("HOME", *home != '\0' ? nullptr : "");
    fs::remove(inTmp);
    OnlyUnder writer((dir.Path() / "tmp").string());
    const RescueFile rescue = WriteRescue("elsewhere/LANG.TXT", "lines\r\n", writer);
    EXPECT_EQ(rescue.path, inTmp);
    EXPECT_EQ(ScratchDir::Read(inTmp), "lines\r\n");
    struct stat info {};
    ASSERT_EQ(stat(inTmp.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
  OnlyUnder nowhere("/nowhere");
  const RescueFile none = WriteRescue("LANG.TXT", "lost\r\n", nowhere);
  EXPECT_EQ(none.path, "");
  EXPECT_EQ(RescueReport(none), "no rescue file could be written");
}

// A rescue file takes its name only when it is complete and flushed, and
// never over a name that is there, whichever way the file system allows.
TEST(Rescue, TheNameAppearsOnlyWhenTheFileIsComplete) {
  struct Case {
    const char* name;
    std::vector<CallFault> faults;
  } cases[] = {
      {"unnamed, then linked", {}},
      {"hidden, then renamed", {{"open", 1, EOPNOTSUPP}}},
      {"hidden, then linked", {{"open", 1, EOPNOTSUPP}, {"renameat2", 1, EINVAL}}},
      {"interrupted", {{"lstat", 1, EINTR}, {"open", 1, EINTR}, {"linkat", 1, EINTR}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.Write("LANG.TXT.save", "an older rescue\r\n");
    FaultingWriter writer(c.faults);
    bool flushed = false;
    writer.onSync = [&](const std::string& path) {
      // The file's own flush, before the directory's.
      if (path == "LANG.TXT.save.1" && !flushed) {
        flushed = true;
        EXPECT_FALSE(fs::exists(path));
      }
    };
    const RescueFile rescue = WriteRescue("LANG.TXT", "lines\r\n", writer);
    EXPECT_EQ(rescue.path, (dir.Path() / "LANG.TXT.save.1").string());
    EXPECT_TRUE(rescue.left.Empty());
    EXPECT_EQ(ScratchDir::Read(dir.Path() / "LANG.TXT.save.1"), "lines\r\n");
    EXPECT_EQ(ScratchDir::Read(dir.Path() / "LANG.TXT.save"), "an older rescue\r\n");
    EXPECT_EQ(EntryCount(dir.Path()), 2);
  }
}

// A rescue file whose close fails once it has its name is not trusted: the
// name goes again, and the next place takes the lines.
TEST(Rescue, AFileWhoseCloseFailsIsNotKept) {
  ScratchDir dir;
  fs::create_directory(dir.Path() / "home");
  VariableSetting home("HOME", (dir.Path() / "home").c_str());
  FaultingWriter writer({{"close", 1, EIO}});
  const RescueFile rescue = WriteRescue("LANG.TXT", "lines\r\n", writer);
  EXPECT_EQ(rescue.path, (dir.Path() / "home" / "LANG.TXT.save").string());
  EXPECT_EQ(ScratchDir::Read(rescue.path), "lines\r\n");
  EXPECT_FALSE(fs::exists(dir.Path() / "LANG.TXT.save"));

  // When even its removal fails, the report names it.
  fs::remove(rescue.path);
  FaultingWriter stuck({{"close", 1, EIO}, {"unlink", 1, EIO}});
  const RescueFile reported = WriteRescue("LANG.TXT", "lines\r\n", stuck);
  EXPECT_NE(
      Said(reported.left).find((dir.Path() / "LANG.TXT.save").string() + " could not be removed"),
      std::string::npos)
      << Said(reported.left);
  EXPECT_NE(RescueReport(reported).find(Said(reported.left)), std::string::npos);
}

// A file-size limit is lifted for the rescue, both limits where the process
// may (root); one that can't be lifted is named in the report.
TEST(Rescue, AFileSizeLimitIsLiftedOrReported) {
  ScratchDir dir;
  struct FileSizeErrors : FaultingWriter {
    FileSizeErrors() : FaultingWriter({}) {}
    std::ptrdiff_t Write(const std::string&, int, std::string_view) override {
      errno = EFBIG;
      return -1;
    }
  } tooLarge;
  VariableSetting home("HOME", nullptr);
  VariableSetting tmp("TMPDIR", dir.Path().c_str());
  const RescueFile limited = WriteRescue("LANG.TXT", "lines\r\n", tooLarge);
  EXPECT_EQ(limited.path, "");
  EXPECT_EQ(RescueReport(limited),
            "no rescue file could be written: the file-size limit stopped it too");
  EXPECT_EQ(EntryCount(dir.Path()), 0);

  // Under both limits, in a child process, as the limits can't always be
  // raised again: lifted where the process may (root with the resource
  // capability), else named in the report.
  const bool mayLift = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("CapEff:", 0) == 0)
        return (std::stoull(line.substr(7), nullptr, 16) >> 24) & 1;
    }
    return 0ull;
  }() != 0;
  auto child = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit tiny = {4, 4};
    if (setrlimit(RLIMIT_FSIZE, &tiny) != 0) std::_Exit(3);
    const RescueFile rescue = WriteRescue("LANG.TXT", "more than four bytes\r\n");
    struct rlimit after {};
    getrlimit(RLIMIT_FSIZE, &after);
    const bool lifted = rescue.path == (dir.Path() / "LANG.TXT.save").string() &&
                        ScratchDir::Read(rescue.path) == "more than four bytes\r\n" &&
                        after.rlim_max == RLIM_INFINITY;
    const bool reported =
        rescue.path.empty() && RescueReport(rescue).find("file-size limit") != std::string::npos;
    std::_Exit(lifted ? 0 : reported ? 2 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(mayLift ? 0 : 2), "");
}

// The program around a rewrite in place: the copy kept first is the rescue
// when the save fails, goes once the file holds the lines, and one that
// can't be removed is said once the terminal is back. Ended by a signal where no
// rescue can be written, the program says so, with the lines' count.
TEST(SaveOrRescue, TheKeptCopyIsTheRescueOrGoes) {
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "one\r\ntwo\r\n");
  fs::create_hard_link(path, dir.Path() / "OTHER.TXT");
  auto run = [&](FileWriter& writer, MemoryBackend& keys) {
    keys.Key(kKeyEnter).Extended(kScanEnd).Type("!").Key(kKeyEnter).Key(kKeyEsc).Type("y");
    Pc pc;
    pc.backend = &keys;
    std::string afterword;
    const int status = RunProgram({path}, pc, {}, writer, &afterword);
    return std::make_pair(status, afterword);
  };
  {
    MemoryBackend keys;
    EXPECT_EQ(run(SystemWriter(), keys).first, 0);
    EXPECT_EQ(ScratchDir::Read(path), "one!\r\ntwo\r\n");
    EXPECT_FALSE(fs::exists(path + ".save"));
  }
  {
    // The copy's removal after the save is the only unlink.
    FaultingWriter stuck({{"unlink", 1, EIO}});
    MemoryBackend keys;
    auto [status, afterword] = run(stuck, keys);
    EXPECT_EQ(status, 0);
    EXPECT_NE(afterword.find(path + ".save, could not be removed"), std::string::npos) << afterword;
    EXPECT_EQ(ScratchDir::Read(path + ".save"), "one!!\r\ntwo\r\n");
    fs::remove(path + ".save");
  }
  {
    // LANGUAGE.BAK, the copy and its directory, then the file.
    FaultingWriter failing({{"fsync", 4, EIO}});
    MemoryBackend keys;
    try {
      run(failing, keys);
      ADD_FAILURE() << "saved";
    } catch (const FileError& e) {
      EXPECT_TRUE(e.Damaged());
      EXPECT_NE(std::string(e.what()).find("the lines are saved in " + path + ".save"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(ScratchDir::Read(path + ".save"), "one!!!\r\ntwo\r\n");
    EXPECT_EQ(EntryCount(dir.Path()), 4);
  }
}

// An end signal before the first key, while LANGUAGE.BAK is still being
// written, ends the program with the backup dropped: an older one stays as
// it was and nothing else is left; a hidden new file that can't be removed
// is named.
TEST(SaveOrRescue, ASignalDuringTheBackupLeavesTheOlderOne) {
  struct SignalAtFirstScreen : MemoryBackend {
    void Present(const Console&) override { throw EndSignal{15}; }
  };
  struct Case {
    const char* name;
    std::vector<CallFault> faults;
    bool reported;
  } cases[] = {
      {"unnamed", {}, false},
      {"hidden", {{"open", 1, EOPNOTSUPP}}, false},  // the first open after the read
      {"hidden, not removable", {{"open", 1, EOPNOTSUPP}, {"unlink", 1, EIO}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.Write("LANG.TXT", "one\r\ntwo\r\n");
    dir.Write("LANGUAGE.BAK", "an older backup\r\n");
    FaultingWriter writer(c.faults);
    SignalAtFirstScreen keys;
    Pc pc;
    pc.backend = &keys;
    try {
      RunProgram({path}, pc, {}, writer);
      ADD_FAILURE() << "no signal";
    } catch (const EndSignal& e) {
      EXPECT_EQ(e.number, 15);
      EXPECT_EQ(e.report.find("could not be removed") != std::string::npos, c.reported) << e.report;
    }
    EXPECT_EQ(ScratchDir::Read(dir.Path() / "LANGUAGE.BAK"), "an older backup\r\n");
    EXPECT_EQ(EntryCount(dir.Path()), c.reported ? 3 : 2);
  }
}

struct SignalAtTheEnd : MemoryBackend {
  std::uint16_t ReadKeyWord(const Console& console, bool pasteAccepted) override {
    if (keys.empty()) throw EndSignal{1};
    return MemoryBackend::ReadKeyWord(console, pasteAccepted);
  }
};

TEST(SaveOrRescue, ASignalWithNowhereToRescueSaysSo) {
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "one\r\ntwo\r\n");
  VariableSetting tmp("TMPDIR", "/nowhere");
  // LANGUAGE.BAK is written; every rescue place refuses.
  struct BackupOnly : FaultingWriter {
    BackupOnly() : FaultingWriter({}) {}
    int Fault(const std::string& file, std::string_view) override {
      return file == "LANGUAGE.BAK" ? 0 : EACCES;
    }
  } writer;
  SignalAtTheEnd keys;
  keys.Key(kKeyEnter).Extended(kScanEnd).Type("!").Key(kKeyEnter);
  Pc pc;
  pc.backend = &keys;
  try {
    RunProgram({path}, pc, {}, writer);
    ADD_FAILURE() << "no signal";
  } catch (const EndSignal& e) {
    EXPECT_EQ(e.report,
              "nimbrel: ended by signal 1; no rescue file could be written; the session's 2 "
              "lines are lost");
  }
  EXPECT_EQ(ScratchDir::Read(path), "one\r\ntwo\r\n");
}

}  // namespace
}  // namespace nimbrel
