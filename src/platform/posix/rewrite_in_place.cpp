// A write by rewriting the file in place, for a file a new one can't stand
// for: room is made sure of first, the caller's copy kept, and only then do
// the new bytes go over the old ones from the start; the file is cut to
// their length and flushed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/backend.h"
#include "platform/posix/file_calls.h"
#include "platform/text_file.h"

namespace nimbrel {
namespace {

// Where a text file's text ends, whatever follows (Ctrl-Z).
constexpr char kTextEnd = 26;

// Opens the file to be rewritten, for reading too (the change check reads
// it back), and never waits: a lease another program holds on the file,
// which a blocking open would wait out (45 s by default), fails it at once;
// a FIFO put in the file's place opens without a reader and is then found
// to be another file. A lease means another program has the file open and
// is to be told before anyone writes it: the file is in use, as a file
// another program holds was on the PC.
int OpenToRewrite(FileWriter& writer, const std::string& path, const std::string& target) {
  const int fd = posix::Sys(writer, path, "open", [&] {
    return open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  });
  if (fd >= 0) return fd;
  if (errno == EWOULDBLOCK) {
    throw FileError(kErrorAccessDenied,
                    "cannot write " + path +
                        ": another program has it open and holds a lease on it; try again"
                        " once that program has let it go");
  }
  posix::Fail("open", path, errno, true);
}

// Room for growing an open regular file from oldSize to newSize, taken
// without changing its size; where the file system has no reserve, its free
// space must hold the growth. Throws with the file untouched when the bytes
// can't fit, a file-size limit included.
void TakeRoom(FileWriter& writer, const std::string& path, int fd, off_t oldSize, off_t newSize) {
  if (newSize <= oldSize) return;
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(newSize) > limit.rlim_cur) {
    posix::Fail("write", path, EFBIG, true);
  }
  if (posix::Sys(writer, path, "fallocate", [&] {
        return fallocate(fd, FALLOC_FL_KEEP_SIZE, oldSize, newSize - oldSize);
      }) == 0) {
    return;
  }
  if (errno != EOPNOTSUPP && errno != ENOSYS) posix::Fail("write", path, errno, true);
  struct statvfs room;
  if (posix::Sys(writer, path, "fstatvfs", [&] { return fstatvfs(fd, &room); }) != 0) {
    posix::Fail("write", path, errno, true);
  }
  const std::uint64_t block = room.f_frsize != 0 ? room.f_frsize : room.f_bsize;
  const std::uint64_t growth = static_cast<std::uint64_t>(newSize - oldSize);
  // Whole blocks, and one more for the block the old end lies in.
  if (static_cast<std::uint64_t>(room.f_bavail) < (growth + block - 1) / block + 1) {
    posix::Fail("write", path, ENOSPC, true);
  }
}

// Cuts the rewritten file to the new bytes' length, past which its old
// tail lies.
void CutTo(FileWriter& writer, const std::string& path, int fd, off_t newSize) {
  if (posix::Sys(writer, path, "ftruncate", [&] { return ftruncate(fd, newSize); }) != 0) {
    posix::FailDamaging(path, errno);
  }
}

// A write that failed before its first byte went down: the file must still
// be its old length, or it is no longer what it was.
[[noreturn]] void FailUnwritten(FileWriter& writer, const std::string& path, int fd,
                                const struct stat& info, int error) {
  if (S_ISREG(info.st_mode)) {
    struct stat now;
    if (posix::Sys(writer, path, "fstat", [&] { return fstat(fd, &now); }) != 0 ||
        now.st_size != info.st_size) {
      posix::FailDamaging(path, error);
    }
  }
  posix::Fail("write", path, error, true);
}

// Writes bytes over the old ones from the start, then cuts the file to
// their length. Shrinking it, they go down with a Ctrl-Z after them: from
// the moment the last of them is down the file reads as exactly them (a
// read of a text file stops at its first Ctrl-Z), and the cut then takes
// the Ctrl-Z with the old tail. An end signal once a byte is down marks the
// file damaged.
void WriteOver(FileWriter& writer, const std::string& path, int fd, std::string_view bytes,
               const struct stat& info, const std::function<void()>& releaseReserve) {
  const off_t newSize = static_cast<off_t>(bytes.size());
  const bool shrinking = S_ISREG(info.st_mode) && newSize < info.st_size;
  std::string marked;
  if (shrinking) {
    marked.reserve(bytes.size() + 1);
    marked.append(bytes).push_back(kTextEnd);
  }
  std::size_t written = 0;
  try {
    if (const int error = WriteAll(writer, path, fd, shrinking ? marked : bytes, &written)) {
      if (written > 0) posix::FailDamaging(path, error);
      releaseReserve();
      FailUnwritten(writer, path, fd, info, error);
    }
    if (shrinking) CutTo(writer, path, fd, newSize);
  } catch (EndSignal& signal) {
    signal.damaged = written > 0;
    throw;
  }
}

// Rewrites the opened file, found as info, up to its last byte and the cut.
// Until the first new byte goes down, a failure leaves the file as it was.
void RewriteOpened(FileWriter& writer, const std::string& path, int fd, std::string_view bytes,
                   const KeepCopy& keepCopy, const struct stat& info) {
  const bool regular = S_ISREG(info.st_mode);
  const off_t newSize = static_cast<off_t>(bytes.size());
  if (regular) TakeRoom(writer, path, fd, info.st_size, newSize);
  // Blocks reserved past the end go again with a cut at the old length,
  // which leaves the file's bytes as they are.
  const auto releaseReserve = [&] {
    if (regular && newSize > info.st_size) {
      posix::Sys(writer, path, "ftruncate", [&] { return ftruncate(fd, info.st_size); });
    }
  };
  if (keepCopy) {
    try {
      keepCopy(bytes);
    } catch (...) {
      releaseReserve();
      throw;
    }
  }
  WriteOver(writer, path, fd, bytes, info, releaseReserve);
}

}  // namespace

UnfinishedWrite WriteSteps::RewriteInPlace(const std::string& path, std::string_view bytes,
                                           const WritePolicy& policy, FileWriter& writer,
                                           const std::string& target) {
  const int fd = OpenToRewrite(writer, path, target);
  try {
    struct stat info;
    if (posix::Sys(writer, path, "fstat", [&] { return fstat(fd, &info); }) != 0) {
      posix::Fail("look up", path, errno, true);
    }
    if (policy.loaded != nullptr &&
        !posix::OpenFileIsLoaded(writer, path, fd, info, *policy.loaded)) {
      throw FileChangedUnderWrite(path + " is no longer the file loaded");
    }
    RewriteOpened(writer, path, fd, bytes, policy.keepCopy, info);
  } catch (...) {
    posix::Close(writer, path, fd);
    throw;
  }
  UnfinishedWrite write(WriteWay::kRewrittenInPlace, path, policy.durability, writer);
  write.target_ = target;
  write.fd_ = fd;
  return write;
}

void WriteSteps::FinishInPlace(UnfinishedWrite& write) {
  const int fd = std::exchange(write.fd_, -1);
  FileWriter& writer = *write.writer_;
  int synced;
  try {
    synced = posix::SyncFile(writer, write.path_, fd);
  } catch (EndSignal& signal) {
    // Every new byte is down, but not yet on the disk.
    posix::Close(writer, write.path_, fd);
    signal.damaged = true;
    throw;
  }
  if (synced != 0) {
    const int error = errno;
    posix::Close(writer, write.path_, fd);
    posix::FailDamaging(write.path_, error);
  }
  if (posix::Close(writer, write.path_, fd) != 0) posix::FailDamaging(write.path_, errno);
}

}  // namespace nimbrel
