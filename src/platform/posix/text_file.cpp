#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/posix/file_systems.h"

namespace nimbrel {
namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, int error, bool writing) {
  throw FileError(PcErrorNumber(error, writing, path),
                  std::string("cannot ") + what + " " + path + ": " + std::strerror(error));
}

}  // namespace

int PcErrorNumber(int error, bool writing, const std::string& path) {
  switch (error) {
    case ENOENT: {
      // A missing directory on the way is "path not found", as the PC said.
      struct stat info;
      std::string dir = DirectoryOf(path);
      if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kErrorPathNotFound;
      return kErrorFileNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return kErrorAccessDenied;
    case ENOMEM: return kErrorNoMemory;
    default: return writing ? kErrorDiskWrite : kErrorDiskRead;
  }
}

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = info.st_size;
  identity.modified = info.st_mtim;
  identity.changed = info.st_ctim;
  identity.mode = info.st_mode & 07777;
  identity.group = info.st_gid;
  return identity;
}

bool CurrentIdentity(const std::string& path, FileIdentity& identity) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  identity = IdentityOf(info);
  return true;
}

namespace {

// Refuses what ReadFile won't read; a directory fails as its read would.
void RefuseUnreadableKind(const std::string& path, mode_t mode) {
  if (S_ISREG(mode)) return;
  if (S_ISDIR(mode)) Fail("read", path, EISDIR, false);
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
  if (const int error = KernelFileSystem(path, fd, system))
    Fail(fd < 0 ? "open" : "read", path, error, false);
  if (system != nullptr) throw KernelMadeFile(system);
}

}  // namespace

std::string ReadFile(const std::string& path, std::size_t limit,
                     const std::function<bool(std::string_view)>& keepReading,
                     FileIdentity& identity) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) Fail("open", path, errno, false);
  RefuseUnreadableKind(path, info.st_mode);
  RefuseKernelFile(path, -1);
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Fail("open", path, errno, false);
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    Fail("open", path, error, false);
  }
  try {
    RefuseUnreadableKind(path, info.st_mode);
    RefuseKernelFile(path, fd);
  } catch (...) {
    close(fd);
    throw;
  }
  identity = IdentityOf(info);
  // The bytes go straight into the string, sized by the file's length and
  // one byte more, so the end shows in the next call; a file that grows
  // meanwhile makes it grow, up to the limit and one byte past it.
  const std::size_t most = limit + 1;
  std::size_t size = 65536;
  if (info.st_size > 0) size = static_cast<std::size_t>(info.st_size) + 1;
  size = std::min(size, most);
  std::string bytes;
  std::size_t used = 0;
  // Its pages are mapped in one call rather than faulted in one by one.
  bytes.reserve(size);
  MapForWriting(bytes.data(), size);
  bytes.resize(size);
  for (;;) {
    if (used == bytes.size()) {
      if (used >= most) break;
      bytes.resize(std::min(bytes.size() * 2, most));
    }
    ssize_t n = read(fd, bytes.data() + used, bytes.size() - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      close(fd);
      Fail("read", path, error, false);
    }
    used += static_cast<std::size_t>(n);
    if (!keepReading(std::string_view(bytes.data(), used))) break;
  }
  close(fd);
  bytes.resize(used);
  return bytes;
}

// Writing a file whole: its steps and its two ways.
namespace {

// Makes one system call of a write: asks the writer whether it is to fail,
// and retries it while a signal interrupts it.
template <class Call>
auto Sys(FileWriter& writer, const std::string& path, std::string_view name, Call call)
    -> decltype(call()) {
  for (;;) {
    if (const int fault = writer.Fault(path, name)) {
      errno = fault;
      if (fault == EINTR) continue;
      return -1;
    }
    auto result = call();
    if (result == -1 && errno == EINTR) continue;
    return result;
  }
}

// close(2), whose descriptor is gone even when it reports EINTR: that is no
// failure, and it is never retried.
int Close(FileWriter& writer, const std::string& path, int fd) {
  if (const int fault = writer.Fault(path, "close"); fault != 0 && fault != EINTR) {
    close(fd);
    errno = fault;
    return -1;
  }
  const int result = close(fd);
  return result != 0 && errno == EINTR ? 0 : result;
}

// Writes all of bytes: 0, or the errno of the failure with *written
// telling how many went out before it.
int WriteBytes(FileWriter& writer, const std::string& path, int fd, std::string_view bytes,
               std::size_t* written) {
  *written = 0;
  while (*written < bytes.size()) {
    ssize_t n = writer.Write(path, fd, bytes.substr(*written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    *written += static_cast<std::size_t>(n);
  }
  return 0;
}

int SyncFile(FileWriter& writer, const std::string& path, int fd) {
  int result;
  do {
    result = writer.Sync(path, fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

[[noreturn]] void FailDamaging(const std::string& path, int error) {
  throw FileError(PcErrorNumber(error, true, path),
                  "cannot write " + path + ": " + std::strerror(error) + "; " + path +
                      " may be left incomplete",
                  true);
}

// The target of the symbolic link at linkPath.
std::string ReadLink(FileWriter& writer, const std::string& path, const std::string& linkPath) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = Sys(writer, path, "readlink",
                          [&] { return readlink(linkPath.c_str(), buffer.data(), buffer.size()); });
    if (n < 0) Fail("read the link", path, errno, true);
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Follows symbolic links from path to the file they finally name, so that
// replacing it keeps the links. Gives path itself when it is no link, and
// the name a dangling link points at. Any failure to look a name up but
// "no such file" fails the write: taken as no file, it would replace a
// link by a file and drop everything the file had.
std::string FinalTarget(FileWriter& writer, const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (Sys(writer, path, "lstat", [&] { return lstat(current.c_str(), &info); }) != 0) {
      if (errno == ENOENT) return current;
      Fail("look up", path, errno, true);
    }
    if (!S_ISLNK(info.st_mode)) return current;
    const std::string link = ReadLink(writer, path, current);
    current = (!link.empty() && link[0] == '/') ? link : JoinPath(DirectoryOf(current), link);
  }
  Fail("look up", path, ELOOP, true);
}

// Refuses, before anything is written, a file the user may not write, with
// the reason that holds. As the PC saw it, a file with no write bit at all
// is read-only for root too.
void RefuseUnwritable(FileWriter& writer, const std::string& path, const std::string& target,
                      const struct stat& info) {
  std::string reason;
  int error = 0;
  if ((info.st_mode & 0222) != 0 && Sys(writer, path, "faccessat", [&] {
                                      return faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS);
                                    }) != 0) {
    error = errno;
  }
  if ((info.st_mode & 0222) == 0) {
    reason = "the file is read-only";
  } else if (error == 0) {
    return;
  } else if (error == EROFS) {
    reason = "the file system is read-only";
  } else if (error != EACCES && error != EPERM) {
    Fail("write", path, error, true);
  } else if (info.st_uid != geteuid()) {
    reason = "the file belongs to another user (user " + std::to_string(info.st_uid) +
             ") and is not writable by you";
  } else if ((info.st_mode & 0200) == 0) {
    reason = "the file has no write bit for its owner";
  } else if (error == EPERM) {
    reason = "the file is immutable or append-only";
  } else {
    reason = "the file's access list doesn't let you write it";
  }
  throw FileError(kErrorAccessDenied, "cannot write " + path + ": " + reason);
}

// Whether an unnamed file can be linked into a directory here: through
// /proc/self/fd, which a chroot may lack.
bool CanLinkUnnamed() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

// A name in dir for a hidden file beside base, new at each call.
std::string HiddenName(const std::string& dir, const std::string& base) {
  static unsigned counter = 0;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uint64_t seed = (static_cast<std::uint64_t>(getpid()) << 32) ^
                       static_cast<std::uint64_t>(std::time(nullptr)) ^
                       (++counter * 0x9E3779B97F4A7C15u);
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    suffix += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
  }
  return JoinPath(dir, "." + base + "." + suffix);
}

// A new file in dir, with the given bits: unnamed (O_TMPFILE) where the
// file system allows, so that nothing of it outlives the program, else under
// a hidden name in *named. -1 with errno when dir won't take one.
int CreateInDirectory(FileWriter& writer, const std::string& path, const std::string& dir,
                      const std::string& base, mode_t mode, std::string* named) {
  named->clear();
  if (CanLinkUnnamed()) {
    const int fd = Sys(writer, path, "open",
                       [&] { return open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); });
    // Old kernels take O_TMPFILE for a directory's open (EISDIR); some file
    // systems have no unnamed files (EOPNOTSUPP).
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = HiddenName(dir, base);
    const int fd = Sys(writer, path, "open", [&] {
      return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    });
    if (fd >= 0) {
      *named = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Gives the unnamed file fd the name wanted, which must be free: 0, or the
// errno of the failure (EEXIST when the name is taken). Never follows a link.
int LinkUnnamed(FileWriter& writer, const std::string& path, int fd, const std::string& wanted) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (Sys(writer, path, "linkat", [&] {
        return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, wanted.c_str(), AT_SYMLINK_FOLLOW);
      }) == 0) {
    return 0;
  }
  return errno;
}

// Removes a temporary file of a write that failed, and adds to the
// report's message when it stays behind.
std::string RemoveTemporary(FileWriter& writer, const std::string& temp) {
  if (temp.empty()) return "";
  if (RemoveFile(temp, writer) == 0 || errno == ENOENT) return "";
  return "the temporary file " + AbsolutePath(temp) +
         " could not be removed: " + std::strerror(errno);
}

// Fail, with what a failed clean-up left behind added to the report.
[[noreturn]] void FailLeaving(const char* what, const std::string& path, int error,
                              const std::string& left) {
  const std::string message =
      std::string("cannot ") + what + " " + path + ": " + std::strerror(error);
  throw FileError(PcErrorNumber(error, true, path), left.empty() ? message : message + "; " + left);
}

void SyncDirectory(FileWriter& writer, const std::string& path, const std::string& dir) {
  const int dirFd = Sys(writer, path, "open",
                        [&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dirFd >= 0) {
    SyncFile(writer, path, dirFd);
    Close(writer, path, dirFd);
  }
}

// The names a listxattr call gives, one string each; false when the list
// can't be had (no attributes at all on this file system is an empty list).
template <class List>
bool AttributeNames(List&& list, std::vector<std::string>& names) {
  names.clear();
  std::vector<char> buffer;
  for (;;) {
    ssize_t size = list(nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    if (size == 0) return true;
    buffer.resize(static_cast<std::size_t>(size));
    size = list(buffer.data(), buffer.size());
    if (size < 0 && errno == ERANGE) continue;  // it grew meanwhile
    if (size < 0) return false;
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(names.back().size()) + 1) {
      names.emplace_back(buffer.data() + at);
    }
    return true;
  }
}

// Gives fd exactly the extended attributes of the open file from: its ACL,
// its security labels, the user's own. The new file may have inherited some
// of its own (a directory's default ACL): those the original lacks go.
// False when any of it fails: the new file would then have less than the
// original.
bool CopyAttributes(FileWriter& writer, const std::string& path, int from, int fd) {
  std::vector<std::string> wanted, inherited;
  if (!AttributeNames(
          [&](char* list, std::size_t size) {
            return Sys(writer, path, "flistxattr", [&] { return flistxattr(from, list, size); });
          },
          wanted) ||
      !AttributeNames(
          [&](char* list, std::size_t size) {
            return Sys(writer, path, "flistxattr", [&] { return flistxattr(fd, list, size); });
          },
          inherited)) {
    return false;
  }
  for (const std::string& name : inherited) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
        Sys(writer, path, "fremovexattr", [&] { return fremovexattr(fd, name.c_str()); }) != 0) {
      return false;
    }
  }
  std::vector<char> value;
  for (const std::string& name : wanted) {
    ssize_t length;
    for (;;) {
      length =
          Sys(writer, path, "fgetxattr", [&] { return fgetxattr(from, name.c_str(), nullptr, 0); });
      if (length < 0) return false;
      value.resize(static_cast<std::size_t>(length));
      length = Sys(writer, path, "fgetxattr",
                   [&] { return fgetxattr(from, name.c_str(), value.data(), value.size()); });
      if (length >= 0 || errno != ERANGE) break;
    }
    if (length < 0 || Sys(writer, path, "fsetxattr", [&] {
                        return fsetxattr(fd, name.c_str(), value.data(),
                                         static_cast<std::size_t>(length), 0);
                      }) != 0) {
      return false;
    }
  }
  return true;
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
    Fail("write", path, EFBIG, true);
  }
  if (Sys(writer, path, "fallocate",
          [&] { return fallocate(fd, FALLOC_FL_KEEP_SIZE, oldSize, newSize - oldSize); }) == 0) {
    return;
  }
  if (errno != EOPNOTSUPP && errno != ENOSYS) Fail("write", path, errno, true);
  struct statvfs room;
  if (Sys(writer, path, "fstatvfs", [&] { return fstatvfs(fd, &room); }) != 0) {
    Fail("write", path, errno, true);
  }
  const std::uint64_t block = room.f_frsize != 0 ? room.f_frsize : room.f_bsize;
  const std::uint64_t growth = static_cast<std::uint64_t>(newSize - oldSize);
  // Whole blocks, and one more for the block the old end lies in.
  if (static_cast<std::uint64_t>(room.f_bavail) < (growth + block - 1) / block + 1) {
    Fail("write", path, ENOSPC, true);
  }
}

// Rewrites the file in place up to its last byte and the cut to their
// length; gives it open, to be flushed by the write's finish. Until the
// first new byte goes down, a failure leaves the file as it was.
int RewriteInPlace(FileWriter& writer, const std::string& path, const std::string& target,
                   std::string_view bytes, const KeepCopy& keepCopy, const FileIdentity* loaded) {
  const int fd = Sys(writer, path, "open",
                     [&] { return open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) Fail("open", path, errno, true);
  struct stat info;
  bool regular = false;
  const off_t newSize = static_cast<off_t>(bytes.size());
  try {
    if (Sys(writer, path, "fstat", [&] { return fstat(fd, &info); }) != 0) {
      Fail("look up", path, errno, true);
    }
    if (loaded != nullptr && !(IdentityOf(info) == *loaded)) {
      throw FileChangedUnderWrite(path + " is no longer the file loaded");
    }
    regular = S_ISREG(info.st_mode);
    if (regular) TakeRoom(writer, path, fd, info.st_size, newSize);
    // Blocks reserved past the end go again with a cut at the old length,
    // which leaves the file's bytes as they are.
    auto releaseReserve = [&] {
      if (regular && newSize > info.st_size) {
        Sys(writer, path, "ftruncate", [&] { return ftruncate(fd, info.st_size); });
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
    std::size_t written;
    if (const int error = WriteBytes(writer, path, fd, bytes, &written)) {
      if (written > 0) FailDamaging(path, error);
      // Nothing went down: the file must still be its old length, or it
      // is no longer what it was.
      if (regular) {
        releaseReserve();
        struct stat now;
        if (Sys(writer, path, "fstat", [&] { return fstat(fd, &now); }) != 0 ||
            now.st_size != info.st_size) {
          FailDamaging(path, error);
        }
      }
      Fail("write", path, error, true);
    }
    if (regular && newSize < info.st_size &&
        Sys(writer, path, "ftruncate", [&] { return ftruncate(fd, newSize); }) != 0) {
      FailDamaging(path, errno);
    }
  } catch (...) {
    Close(writer, path, fd);
    throw;
  }
  return fd;
}

// Why a replacement can't be made: the file must go in place instead. A
// directory refuses a new file for want of the right, or of room: no inode
// or no block left, or a quota reached, where a rewrite in place may still
// fit.
bool DirectoryRefusesNewFile(int error) {
  return error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT;
}

mode_t DefaultMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Gives the new file fd the bits mode: 0, or the errno of the failure. A
// file system without modes (FAT) is no failure, unless exact says the file
// must have those bits all the same: there every file has the bits the file
// system gives, the original too.
int GiveBits(FileWriter& writer, const std::string& path, int fd, mode_t mode, bool exact) {
  if (Sys(writer, path, "fchmod", [&] { return fchmod(fd, mode); }) == 0) return 0;
  const int error = errno;
  if (!KeepsNoModes(error)) return error;
  struct stat made;
  if (!exact || (Sys(writer, path, "fstat", [&] { return fstat(fd, &made); }) == 0 &&
                 (made.st_mode & 07777) == mode)) {
    return 0;
  }
  return error;
}

// Gives the new file fd the owner, group, attributes and bits of the
// original, all read from one open file, which must still be the one
// looked up as existing: false when any of it can't be read or given.
bool GiveWhatTheOriginalHas(FileWriter& writer, const std::string& path, const std::string& target,
                            const struct stat& existing, int fd) {
  const int from = Sys(writer, path, "open", [&] {
    return open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  });
  if (from < 0) return false;
  struct stat original, made;
  bool given = Sys(writer, path, "fstat", [&] { return fstat(from, &original); }) == 0 &&
               original.st_dev == existing.st_dev && original.st_ino == existing.st_ino &&
               S_ISREG(original.st_mode) && original.st_nlink == 1 &&
               Sys(writer, path, "fstat", [&] { return fstat(fd, &made); }) == 0;
  // Not allowed to give the file away, or on a file system that keeps no
  // owners: the file keeps its owner by going in place.
  if (given && (made.st_uid != original.st_uid || made.st_gid != original.st_gid) &&
      Sys(writer, path, "fchown", [&] { return fchown(fd, original.st_uid, original.st_gid); }) !=
          0) {
    given = false;
  }
  given = given && CopyAttributes(writer, path, from, fd);
  close(from);
  // After the owner: a change of owner clears the set-id bits.
  return given && GiveBits(writer, path, fd, original.st_mode & 07777, true) == 0;
}

// Gives the program's own new file fd bits that let no one read it who may
// not read the file whose lines it holds (copyOf, when known): that file's
// bits under the umask, read and write for the owner (whoever runs the
// program, whose file it is), and no group's bits where the new file's
// group is another. Unknown, it is the owner's alone.
void GiveOwnFileBits(FileWriter& writer, const std::string& path, int fd,
                     const FileIdentity* copyOf) {
  const mode_t mask = umask(0);
  umask(mask);
  mode_t mode = (copyOf != nullptr ? copyOf->mode & 0777 : 0) | 0600;
  mode &= ~mask;
  struct stat made;
  if ((mode & 070) != 0 && (Sys(writer, path, "fstat", [&] { return fstat(fd, &made); }) != 0 ||
                            made.st_gid != copyOf->group)) {
    mode &= ~static_cast<mode_t>(070);
  }
  if (const int error = GiveBits(writer, path, fd, mode, false)) Fail("create", path, error, true);
}

}  // namespace

ssize_t FileWriter::Write(const std::string&, int fd, std::string_view bytes) {
  return write(fd, bytes.data(), bytes.size());
}

int FileWriter::Sync(const std::string&, int fd) { return fsync(fd); }

std::string UnfinishedWrite::Abandon() {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0) Close(*writer_, path_, fd);
  return RemoveTemporary(*writer_, std::exchange(temp_, std::string()));
}

void UnfinishedWrite::Finish() {
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return;
  FileWriter& writer = *writer_;
  if (way_ == WriteWay::kRewrittenInPlace) {
    if (SyncFile(writer, path_, fd) != 0) {
      const int error = errno;
      Close(writer, path_, fd);
      FailDamaging(path_, error);
    }
    if (Close(writer, path_, fd) != 0) FailDamaging(path_, errno);
    return;
  }
  // The name must still hold the file loaded, as late as can be: checked
  // before the new file is named, so that only the rename follows it.
  int error = 0;
  const char* what = "write";
  if (SyncFile(writer, path_, fd) != 0) error = errno;
  if (error == 0 && checkLoaded_) {
    struct stat now;
    const int looked =
        Sys(writer, path_, "stat", [&] { return stat(target_.c_str(), &now); }) == 0 ? 0 : errno;
    if (looked != 0 && looked != ENOENT) {
      error = looked;
      what = "look up";
    } else if (looked == ENOENT || !(IdentityOf(now) == loaded_)) {
      // The name goes before the descriptor: a kill between the two then
      // leaves nothing.
      FileChangedUnderWrite changed(path_ + " is no longer the file loaded");
      changed.leftover = RemoveTemporary(writer, std::exchange(temp_, std::string()));
      Close(writer, path_, fd);
      throw changed;
    }
  }
  // The new file is named (if it was unnamed) only now that it is whole,
  // flushed and still wanted, and the name goes at once over the target.
  if (error == 0 && unnamed_) {
    what = "create";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = HiddenName(DirectoryOf(target_), BaseName(target_));
      error = LinkUnnamed(writer, path_, fd, name);
      if (error == 0) temp_ = std::move(name);
      if (error != EEXIST) break;
    }
  }
  // Renamed before it is closed: a kill between the two leaves no name
  // behind but the target's.
  if (error == 0 &&
      Sys(writer, path_, "rename", [&] { return rename(temp_.c_str(), target_.c_str()); }) != 0) {
    error = errno;
    what = "create";
  }
  if (error != 0) {
    // The name goes before the descriptor: a kill between the two then
    // leaves nothing.
    const std::string left = RemoveTemporary(writer, std::exchange(temp_, std::string()));
    Close(writer, path_, fd);
    FailLeaving(what, path_, error, left);
  }
  if (Close(writer, path_, fd) != 0) {
    // Flushed and in place, yet the system reports a loss at the close.
    temp_.clear();
    FailDamaging(path_, errno);
  }
  temp_.clear();
  if (durability_ == Durability::kDurable) SyncDirectory(writer, path_, DirectoryOf(target_));
}

// The steps shared by a whole-file write and the program's own file's.
UnfinishedWrite StartWrite(const std::string& path, std::string_view bytes, Durability durability,
                           FileWriter& writer, const KeepCopy* keepCopy, const FileIdentity* loaded,
                           bool ownFile) {
  const std::string target = ownFile ? path : FinalTarget(writer, path);
  const std::string dir = DirectoryOf(target);
  auto inPlace = [&]() {
    UnfinishedWrite write(WriteWay::kRewrittenInPlace, path, durability, writer);
    write.target_ = target;
    write.fd_ = RewriteInPlace(writer, path, target, bytes, *keepCopy, loaded);
    return write;
  };

  struct stat existing;
  bool exists = true;
  if (Sys(writer, path, ownFile ? "lstat" : "stat", [&] {
        return ownFile ? lstat(target.c_str(), &existing) : stat(target.c_str(), &existing);
      }) != 0) {
    if (errno != ENOENT) Fail("look up", path, errno, true);
    exists = false;
  }
  if (exists) {
    if (S_ISDIR(existing.st_mode)) Fail("create", path, EISDIR, true);
    if (!S_ISLNK(existing.st_mode)) RefuseUnwritable(writer, path, target, existing);
    if (!ownFile && (existing.st_nlink > 1 || !S_ISREG(existing.st_mode))) return inPlace();
  }

  UnfinishedWrite write(WriteWay::kReplaced, path, durability, writer);
  write.target_ = target;
  if (loaded != nullptr && !ownFile) {
    write.checkLoaded_ = true;
    write.loaded_ = *loaded;
  }
  std::string named;
  // Made with no bits for others until it has its owner and attributes.
  const int fd = CreateInDirectory(writer, path, dir, BaseName(target), 0600, &named);
  if (fd < 0) {
    if (!ownFile && exists && DirectoryRefusesNewFile(errno)) return inPlace();
    Fail("create", path, errno, true);
  }
  // From here on the new file goes again if anything fails.
  write.fd_ = fd;
  write.temp_ = named;
  write.unnamed_ = named.empty();
  if (ownFile) {
    GiveOwnFileBits(writer, path, fd, loaded);
  } else if (exists && !GiveWhatTheOriginalHas(writer, path, target, existing, fd)) {
    // Anything of the original that the new file can't be given (or that
    // can't be read) sends the write in place, which keeps it all.
    if (const std::string left = write.Abandon(); !left.empty()) {
      throw FileError(kErrorDiskWrite, "cannot write " + path + ": " + left);
    }
    return inPlace();
  } else if (!exists) {
    if (const int error = GiveBits(writer, path, fd, DefaultMode(), false)) {
      FailLeaving("create", path, error, write.Abandon());
    }
  }
  std::size_t written;
  if (const int error = WriteBytes(writer, path, fd, bytes, &written)) {
    FailLeaving("write", path, error, write.Abandon());
  }
  return write;
}

UnfinishedWrite StartWholeFileWrite(const std::string& path, std::string_view bytes,
                                    Durability durability, FileWriter& writer,
                                    const KeepCopy& keepCopy, const FileIdentity* loaded) {
  return StartWrite(path, bytes, durability, writer, &keepCopy, loaded, false);
}

UnfinishedWrite StartOwnFileWrite(const std::string& path, std::string_view bytes,
                                  Durability durability, FileWriter& writer,
                                  const FileIdentity* copyOf) {
  return StartWrite(path, bytes, durability, writer, nullptr, copyOf, true);
}

bool RaiseFileSizeLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  if (limit.rlim_cur == RLIM_INFINITY) return false;
  const struct rlimit none = {RLIM_INFINITY, RLIM_INFINITY};
  if (setrlimit(RLIMIT_FSIZE, &none) == 0) return true;
  if (limit.rlim_cur == limit.rlim_max) return false;
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

int RemoveFile(const std::string& path, FileWriter& writer) {
  return Sys(writer, path, "unlink", [&] { return unlink(path.c_str()); }) == 0 ? 0 : errno;
}

NewFileResult WriteNewFile(const std::string& path, std::string_view bytes, FileWriter& writer) {
  NewFileResult result;
  // A taken name is known before any byte is written; the link or rename
  // at the end refuses it all the same when it is taken meanwhile.
  struct stat info;
  if (Sys(writer, path, "lstat", [&] { return lstat(path.c_str(), &info); }) == 0) {
    result.error = EEXIST;
    return result;
  }
  if (errno != ENOENT) {
    result.error = errno;
    return result;
  }
  std::string temp;
  const int fd = CreateInDirectory(writer, path, DirectoryOf(path), BaseName(path), 0600, &temp);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  std::size_t written;
  int error = WriteBytes(writer, path, fd, bytes, &written);
  // Exactly readable and writable by its owner, whatever the umask took.
  if (error == 0 && Sys(writer, path, "fchmod", [&] { return fchmod(fd, 0600); }) != 0)
    error = errno;
  if (error == 0 && SyncFile(writer, path, fd) != 0) error = errno;
  // The name is given before the descriptor is closed, and a hidden one
  // removed before it, so that a kill between the two leaves nothing but a
  // whole rescue file.
  bool named = false;
  if (error == 0 && temp.empty()) {
    error = LinkUnnamed(writer, path, fd, path);
    named = error == 0;
  } else if (error == 0) {
    if (Sys(writer, path, "renameat2", [&] {
          return renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        }) == 0) {
      temp.clear();
      named = true;
    } else if (errno == EINVAL || errno == ENOSYS) {
      // A file system without the no-overwrite rename: a hard link never
      // overwrites either, and the hidden name goes after it.
      error = Sys(writer, path, "link", [&] { return link(temp.c_str(), path.c_str()); }) == 0
                  ? 0
                  : errno;
      named = error == 0;
    } else {
      error = errno;
    }
  }
  result.leftover = RemoveTemporary(writer, temp);
  if (Close(writer, path, fd) != 0 && error == 0) {
    error = errno;
    // Named already, but not to be trusted: the name goes again.
    if (named && RemoveFile(path, writer) != 0) {
      const std::string left = "the incomplete file " + AbsolutePath(path) +
                               " could not be removed: " + std::strerror(errno);
      result.leftover = result.leftover.empty() ? left : result.leftover + "; " + left;
    }
  }
  result.error = error;
  if (error == 0) SyncDirectory(writer, path, DirectoryOf(path));
  return result;
}

}  // namespace nimbrel
