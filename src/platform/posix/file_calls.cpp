#include "platform/posix/file_calls.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/backend.h"
#include "platform/paths.h"

namespace nimbrel {

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = info.st_size;
  identity.modified = info.st_mtim;
  identity.changed = info.st_ctim;
  identity.mode = info.st_mode & 07777;
  identity.group = info.st_gid;
  identity.owner = info.st_uid;
  identity.type = info.st_mode & S_IFMT;
  identity.links = info.st_nlink;
  return identity;
}

std::ptrdiff_t FileWriter::Write(const std::string&, int fd, std::string_view bytes) {
  return write(fd, bytes.data(), bytes.size());
}

int FileWriter::Sync(const std::string&, int fd) { return fsync(fd); }

int RemoveFile(const std::string& path, FileWriter& writer) {
  return posix::Sys(writer, path, "unlink", [&] { return unlink(path.c_str()); }) == 0 ? 0 : errno;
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

namespace posix {
namespace {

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

// Whether an unnamed file can be linked into a directory here: through
// /proc/self/fd, which a chroot may lack.
bool CanLinkUnnamed() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

}  // namespace

int Close(FileWriter& writer, const std::string& path, int fd) {
  if (const int fault = writer.Fault(path, "close"); fault != 0 && fault != EINTR) {
    close(fd);
    errno = fault;
    return -1;
  }
  const int result = close(fd);
  return result != 0 && errno == EINTR ? 0 : result;
}

int SyncFile(FileWriter& writer, const std::string& path, int fd) {
  for (;;) {
    const int result = writer.Sync(path, fd);
    if (result == 0 || errno != EINTR) return result;
    GiveWayToEndSignal();
  }
}

void SyncDirectory(FileWriter& writer, const std::string& path, const std::string& dir) {
  int dirFd = -1;
  try {
    dirFd = Sys(writer, path, "open",
                [&] { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (dirFd >= 0) SyncFile(writer, path, dirFd);
  } catch (EndSignal&) {
    // The file has its name: the write is made, and a signal that came
    // meanwhile is not to undo it.
  }
  if (dirFd >= 0) Close(writer, path, dirFd);
}

void Fail(const char* what, const std::string& path, int error, bool writing) {
  throw FileError(PcErrorNumber(error, writing, path),
                  std::string("cannot ") + what + " " + path + ": " + std::strerror(error));
}

void FailLeaving(const char* what, const std::string& path, int error, const LeftBehind& left) {
  throw FileError::Leaving(PcErrorNumber(error, true, path),
                           std::string("cannot ") + what + " " + path + ": " + std::strerror(error),
                           left);
}

void FailDamaging(const std::string& path, int error) {
  LeftBehind left;
  left.damaged = path;
  FailLeaving("write", path, error, left);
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

LeftBehind RemoveTemporary(FileWriter& writer, const std::string& temp) {
  LeftBehind left;
  if (temp.empty() || RemoveFile(temp, writer) == 0 || errno == ENOENT) return left;
  left.Add("the temporary file " + AbsolutePath(temp) +
           " could not be removed: " + std::strerror(errno));
  return left;
}

mode_t DefaultMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace posix
}  // namespace nimbrel
