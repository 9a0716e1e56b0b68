#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/memory.h"

namespace nimbrel {
namespace {

std::string DirectoryOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void Fail(const char* what, const std::string& path, int error, bool writing) {
  throw FileError(PcErrorNumber(error, writing, path),
                  std::string("cannot ") + what + " " + path + ": " + std::strerror(error));
}

// Follows symbolic links from path to the file they finally name, so that
// replacing it keeps the links. Gives path itself when it is no link.
std::string FinalTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::vector<char> buffer(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    ssize_t n = readlink(current.c_str(), buffer.data(), buffer.size());
    if (n < 0) return current;
    std::string link(buffer.data(), static_cast<std::size_t>(n));
    current = (!link.empty() && link[0] == '/') ? link : DirectoryOf(current) + "/" + link;
  }
  return current;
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

bool FileIdentity::operator==(const FileIdentity& other) const {
  return SameFile(other) && size == other.size && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
         changed.tv_nsec == other.changed.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = info.st_size;
  identity.modified = info.st_mtim;
  identity.changed = info.st_ctim;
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

}  // namespace

std::string ReadFile(const std::string& path, std::size_t limit,
                     const std::function<bool(std::string_view)>& keepReading,
                     FileIdentity& identity) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) Fail("open", path, errno, false);
  RefuseUnreadableKind(path, info.st_mode);
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Fail("open", path, errno, false);
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    Fail("open", path, error, false);
  }
  try {
    RefuseUnreadableKind(path, info.st_mode);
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

[[noreturn]] void FailDamaging(const std::string& path, int error) {
  throw FileError(PcErrorNumber(error, true, path),
                  "cannot write " + path + ": " + std::strerror(error) + "; " + path +
                      " may be left incomplete",
                  true);
}

// Writes all of bytes or throws; rewriting in place, a failure after the
// first byte has lost the old contents.
void WriteAll(FileWriter& writer, const std::string& path, int fd, std::string_view bytes,
              bool inPlace) {
  std::size_t written;
  if (int error = WriteBytes(writer, path, fd, bytes, &written)) {
    if (inPlace && written > 0) FailDamaging(path, error);
    Fail("write", path, error, true);
  }
}

// Called while a failure of an in-place rewrite is handled: one that came
// before the first new byte went down leaves the file as it was, so what
// taking room for longer bytes added past the old end goes again.
void UndoTakenRoom(int fd, const struct stat& info) {
  try {
    throw;
  } catch (const FileError& error) {
    if (!error.damaged && S_ISREG(info.st_mode)) ftruncate(fd, info.st_size);
  } catch (...) {
  }
}

// Read-only as the PC saw it: no write bit at all (for root too), or no
// write permission for the effective user.
void RefuseReadOnly(const std::string& path, const std::string& target, const struct stat& info) {
  if ((info.st_mode & 0222) != 0 && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0) {
    return;
  }
  if ((info.st_mode & 0222) != 0 && errno != EACCES && errno != EPERM) {
    Fail("write", path, errno, true);
  }
  throw FileError(kErrorAccessDenied, "cannot write " + path + ": the file is read-only");
}

// The names a listxattr call gives, one string each.
template <class List>
std::vector<std::string> AttributeNames(List&& list) {
  std::vector<std::string> names;
  ssize_t size = list(nullptr, 0);
  if (size <= 0) return names;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  size = list(buffer.data(), buffer.size());
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(names.back().size()) + 1) {
    names.emplace_back(buffer.data() + at);
  }
  return names;
}

// Gives fd exactly the extended attributes of from: its ACL, its security
// labels, the user's own. The new file may have inherited some of its own
// (a directory's default ACL): those the original lacks go. One that the
// file system or the kernel refuses is left as it is: the file's contents
// matter more than any attribute.
void CopyAttributes(const std::string& from, int fd) {
  const std::vector<std::string> wanted = AttributeNames(
      [&](char* list, std::size_t size) { return listxattr(from.c_str(), list, size); });
  const std::vector<std::string> inherited =
      AttributeNames([&](char* list, std::size_t size) { return flistxattr(fd, list, size); });
  for (const std::string& name : inherited) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) {
      fremovexattr(fd, name.c_str());
    }
  }
  std::vector<char> value;
  for (const std::string& name : wanted) {
    ssize_t length = getxattr(from.c_str(), name.c_str(), nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    length = getxattr(from.c_str(), name.c_str(), value.data(), value.size());
    if (length >= 0) fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(length), 0);
  }
}

// Rewrites the file in place up to its last byte and the cut to their
// length; gives it open, to be flushed by the write's finish.
int RewriteInPlace(const std::string& path, const std::string& target, const struct stat& info,
                   std::string_view bytes, FileWriter& writer) {
  int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) Fail("open", path, errno, true);
  try {
    // Room for the new bytes is taken before the first old byte is
    // overwritten, so a full disk or a file-size limit fails the save with
    // the file untouched; then the bytes go over the old ones and the file
    // is cut to their length.
    if (S_ISREG(info.st_mode) && static_cast<off_t>(bytes.size()) > info.st_size &&
        fallocate(fd, 0, 0, static_cast<off_t>(bytes.size())) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS && errno != EINVAL) {
      const int error = errno;
      // What the call may have added past the old end goes again.
      ftruncate(fd, info.st_size);
      Fail("write", path, error, true);
    }
    WriteAll(writer, path, fd, bytes, true);
    if (S_ISREG(info.st_mode) && ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
      FailDamaging(path, errno);
    }
  } catch (...) {
    UndoTakenRoom(fd, info);
    close(fd);
    throw;
  }
  return fd;
}

void SyncDirectory(const std::string& dir) {
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

// Why a replacement can't be made: the file must go in place instead.
bool DirectoryRefusesNewFile(int error) { return error == EACCES || error == EPERM; }

}  // namespace

ssize_t FileWriter::Write(const std::string&, int fd, std::string_view bytes) {
  return write(fd, bytes.data(), bytes.size());
}

int FileWriter::Sync(const std::string&, int fd) { return fsync(fd); }

FileWriter& SystemWriter() {
  static FileWriter system;
  return system;
}

ssize_t FailingWriter::Write(const std::string& path, int fd, std::string_view bytes) {
  if (path != path_) return FileWriter::Write(path, fd, bytes);
  if (written_ >= failAt_) {
    failed_ = true;
    errno = error_;
    return -1;
  }
  const std::uint64_t room = failAt_ - written_;
  if (bytes.size() > room) bytes = bytes.substr(0, static_cast<std::size_t>(room));
  ssize_t n = FileWriter::Write(path, fd, bytes);
  if (n > 0) written_ += static_cast<std::uint64_t>(n);
  return n;
}

UnfinishedWrite::UnfinishedWrite(UnfinishedWrite&& other) noexcept
    : way_(other.way_),
      durability_(other.durability_),
      writer_(other.writer_),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, std::string())),
      fd_(std::exchange(other.fd_, -1)) {}

UnfinishedWrite::~UnfinishedWrite() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) unlink(temp_.c_str());
}

void UnfinishedWrite::Finish() {
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return;
  if (way_ == WriteWay::kRewrittenInPlace) {
    if (writer_->Sync(path_, fd) != 0) {
      const int error = errno;
      close(fd);
      FailDamaging(path_, error);
    }
    if (close(fd) != 0) FailDamaging(path_, errno);
    return;
  }
  const std::string temp = std::exchange(temp_, std::string());
  try {
    if (writer_->Sync(path_, fd) != 0) {
      const int error = errno;
      close(fd);
      Fail("write", path_, error, true);
    }
    if (close(fd) != 0) Fail("write", path_, errno, true);
    if (rename(temp.c_str(), target_.c_str()) != 0) Fail("create", path_, errno, true);
  } catch (...) {
    unlink(temp.c_str());
    throw;
  }
  if (durability_ == Durability::kDurable) SyncDirectory(DirectoryOf(target_));
}

UnfinishedWrite StartWholeFileWrite(const std::string& path, std::string_view bytes,
                                    Durability durability, FileWriter& writer) {
  const std::string target = FinalTarget(path);
  const std::string dir = DirectoryOf(target);
  auto inPlace = [&](const struct stat& existing) {
    UnfinishedWrite write(WriteWay::kRewrittenInPlace, path, durability, writer);
    write.target_ = target;
    write.fd_ = RewriteInPlace(path, target, existing, bytes, writer);
    return write;
  };

  mode_t mode;
  struct stat existing;
  const bool exists = stat(target.c_str(), &existing) == 0;
  if (exists) {
    if (S_ISDIR(existing.st_mode)) Fail("create", path, EISDIR, true);
    RefuseReadOnly(path, target, existing);
    if (existing.st_nlink > 1 || !S_ISREG(existing.st_mode)) return inPlace(existing);
    mode = existing.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  UnfinishedWrite write(WriteWay::kReplaced, path, durability, writer);
  write.target_ = target;
  std::string temp = dir + "/." + BaseOf(target) + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (exists && DirectoryRefusesNewFile(errno)) return inPlace(existing);
    Fail("create", path, errno, true);
  }
  // From here on the new file goes again if anything fails.
  write.fd_ = fd;
  write.temp_ = temp;
  if (exists) {
    struct stat made;
    if (fstat(fd, &made) != 0) Fail("create", path, errno, true);
    if ((made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
        fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      // Not allowed to give the file away: only the original keeps its
      // owner and group.
      { UnfinishedWrite dropped(std::move(write)); }
      return inPlace(existing);
    }
    CopyAttributes(target, fd);
  }
  // After the owner: a change of owner clears the set-id bits.
  if (fchmod(fd, mode) != 0) Fail("create", path, errno, true);
  WriteAll(writer, path, fd, bytes, false);
  return write;
}

WriteWay WriteWholeFile(const std::string& path, std::string_view bytes, Durability durability,
                        FileWriter& writer) {
  UnfinishedWrite write = StartWholeFileWrite(path, bytes, durability, writer);
  write.Finish();
  return write.Way();
}

bool RaiseFileSizeLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return false;
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

int WriteNewFile(const std::string& path, std::string_view bytes, FileWriter& writer) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return errno;
  std::size_t written;
  int error = WriteBytes(writer, path, fd, bytes, &written);
  if (error == 0 && writer.Sync(path, fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) unlink(path.c_str());
  return error;
}

}  // namespace nimbrel
