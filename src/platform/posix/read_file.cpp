// The bounded read of a language file, and a file's identity by name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/end_signal.h"
#include "platform/posix/file_calls.h"
#include "platform/posix/file_systems.h"
#include "platform/text_file.h"

namespace nimbrel {
namespace {

// Refuses what ReadFile won't read; a directory fails as its read would.
void RefuseUnreadableKind(const std::string& path, mode_t mode) {
  if (S_ISREG(mode)) return;
  if (S_ISDIR(mode)) posix::Fail("read", path, EISDIR, false);
  if (S_ISFIFO(mode)) throw NotARegularFile("a FIFO");
  if (S_ISCHR(mode)) throw NotARegularFile("a character device");
  if (S_ISBLK(mode)) throw NotARegularFile("a block device");
  if (S_ISSOCK(mode)) throw NotARegularFile("a socket");
  throw NotARegularFile("a file of an unknown kind");
}

// Refuses a file of the kernel's own file systems, the open file fd or
// (fd < 0) the one path names. One whose file system can't be told is not
// read either: its read might have effects.
void RefuseKernelFile(const std::string& path, int fd) {
  const char* system;
  if (const int error = KernelFileSystem(path, fd, system)) {
    posix::Fail(fd < 0 ? "open" : "read", path, error, false);
  }
  if (system != nullptr) throw KernelMadeFile(system);
}

// Opens path for reading as a regular file on a disk, checked before the
// open and on the opened file (the name may be swapped meanwhile): its
// descriptor, with *info the opened file's.
int OpenRegular(const std::string& path, struct stat* info) {
  if (stat(path.c_str(), info) != 0) posix::Fail("open", path, errno, false);
  RefuseUnreadableKind(path, info->st_mode);
  RefuseKernelFile(path, -1);
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) posix::Fail("open", path, errno, false);
  try {
    if (fstat(fd, info) != 0) posix::Fail("open", path, errno, false);
    RefuseUnreadableKind(path, info->st_mode);
    RefuseKernelFile(path, fd);
  } catch (...) {
    close(fd);
    throw;
  }
  return fd;
}

}  // namespace

bool CurrentIdentity(const std::string& path, FileIdentity& identity) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  identity = IdentityOf(info);
  return true;
}

std::string ReadFile(const std::string& path, std::size_t limit,
                     Callback<bool(std::string_view)> keepReading, FileIdentity& identity) {
  struct stat info;
  const int fd = OpenRegular(path, &info);
  identity = IdentityOf(info);
  const auto readSome = [&](char* into, std::size_t room) -> std::size_t {
    for (;;) {
      const ssize_t n = read(fd, into, room);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) posix::Fail("read", path, errno, false);
      GiveWayToEndSignal();
    }
  };
  try {
    std::string bytes = ReadGrowing(info.st_size, limit, keepReading, readSome);
    close(fd);
    return bytes;
  } catch (...) {
    close(fd);
    throw;
  }
}

}  // namespace nimbrel
