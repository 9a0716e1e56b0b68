#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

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

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", path, errno, true);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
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
    case ELOOP:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kErrorAccessDenied;
    case ENOMEM:
      return kErrorNoMemory;
    default:
      return writing ? kErrorDiskWrite : kErrorDiskRead;
  }
}

std::string ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open", path, errno, false);
  std::string bytes;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      close(fd);
      Fail("read", path, error, false);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

void ReplaceFile(const std::string& path, std::string_view bytes, Durability durability) {
  const std::string target = FinalTarget(path);
  const std::string dir = DirectoryOf(target);

  mode_t mode;
  struct stat existing;
  if (stat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) Fail("create", path, EISDIR, true);
    mode = existing.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  std::string temp = dir + "/." + BaseOf(target) + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) Fail("create", path, errno, true);
  try {
    if (fchmod(fd, mode) != 0) Fail("create", path, errno, true);
    WriteAll(fd, bytes, path);
    if (fsync(fd) != 0) Fail("write", path, errno, true);
    int closed = close(fd);
    fd = -1;
    if (closed != 0) Fail("write", path, errno, true);
    if (rename(temp.c_str(), target.c_str()) != 0) Fail("create", path, errno, true);
  } catch (...) {
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    throw;
  }
  // Make the rename itself durable.
  if (durability != Durability::kDurable) return;
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

}  // namespace nimbrel
