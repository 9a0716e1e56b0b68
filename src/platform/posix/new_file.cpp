// A file that must be new (the rescue file, the kept copy before a rewrite
// in place): never over an existing name, its name given only once every
// byte is down and flushed.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/backend.h"
#include "platform/paths.h"
#include "platform/posix/file_calls.h"
#include "platform/text_file.h"

namespace nimbrel {
namespace {

// Gives the new file fd the name path, never over another: 0, or the errno
// of the failure. *named once path is its name; temp is cleared once its
// hidden name is gone.
int NameNewFile(FileWriter& writer, const std::string& path, int fd, std::string& temp,
                bool* named) {
  if (temp.empty()) {
    const int error = posix::LinkUnnamed(writer, path, fd, path);
    *named = error == 0;
    return error;
  }
  if (posix::Sys(writer, path, "renameat2", [&] {
        return renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
      }) == 0) {
    temp.clear();
    *named = true;
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-overwrite rename: a hard link never
  // overwrites either, and the hidden name goes after it.
  if (posix::Sys(writer, path, "link", [&] { return link(temp.c_str(), path.c_str()); }) != 0) {
    return errno;
  }
  *named = true;
  return 0;
}

// Writes bytes to the new file fd, gives it its bits and flushes it: 0, or
// the errno of the failure.
int FillNewFile(FileWriter& writer, const std::string& path, int fd, std::string_view bytes) {
  std::size_t written;
  if (const int error = WriteAll(writer, path, fd, bytes, &written)) return error;
  // Exactly readable and writable by its owner, whatever the umask took.
  if (posix::Sys(writer, path, "fchmod", [&] { return fchmod(fd, 0600); }) != 0) return errno;
  return posix::SyncFile(writer, path, fd) != 0 ? errno : 0;
}

// The errno that makes path unusable for a new file: EEXIST when the name
// is taken, 0 when it is free.
int NameTaken(FileWriter& writer, const std::string& path) {
  struct stat info;
  if (posix::Sys(writer, path, "lstat", [&] { return lstat(path.c_str(), &info); }) == 0) {
    return EEXIST;
  }
  return errno == ENOENT ? 0 : errno;
}

}  // namespace

NewFileResult WriteNewFile(const std::string& path, std::string_view bytes, FileWriter& writer) {
  NewFileResult result;
  // A taken name is known before any byte is written; the link or rename
  // at the end refuses it all the same when it is taken meanwhile.
  if ((result.error = NameTaken(writer, path)) != 0) return result;
  std::string temp;
  const int fd =
      posix::CreateInDirectory(writer, path, DirectoryOf(path), BaseName(path), 0600, &temp);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  // The name is given before the descriptor is closed, and a hidden one
  // removed before it, so that a kill between the two leaves nothing but a
  // whole rescue file.
  int error = 0;
  bool named = false;
  try {
    error = FillNewFile(writer, path, fd, bytes);
    if (error == 0) error = NameNewFile(writer, path, fd, temp, &named);
  } catch (EndSignal&) {
    // Not yet named: nothing of it stays.
    posix::RemoveTemporary(writer, temp);
    posix::Close(writer, path, fd);
    throw;
  }
  result.left = posix::RemoveTemporary(writer, temp);
  if (posix::Close(writer, path, fd) != 0 && error == 0) {
    error = errno;
    // Named already, but not to be trusted: the name goes again.
    if (named && RemoveFile(path, writer) != 0) {
      result.left.Add("the incomplete file " + AbsolutePath(path) +
                      " could not be removed: " + std::strerror(errno));
    }
  }
  result.error = error;
  if (error == 0) posix::SyncDirectory(writer, path, DirectoryOf(path));
  return result;
}

}  // namespace nimbrel
