// A write by replacement: the bytes go to a new file in the same
// directory, given what the rules keep of the old one, flushed and renamed
// over the name; at any instant the name holds the old file or the new one,
// whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/posix/file_calls.h"
#include "platform/posix/file_systems.h"
#include "platform/text_file.h"

namespace nimbrel {
namespace {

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
            return posix::Sys(writer, path, "flistxattr",
                              [&] { return flistxattr(from, list, size); });
          },
          wanted) ||
      !AttributeNames(
          [&](char* list, std::size_t size) {
            return posix::Sys(writer, path, "flistxattr",
                              [&] { return flistxattr(fd, list, size); });
          },
          inherited)) {
    return false;
  }
  for (const std::string& name : inherited) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
        posix::Sys(writer, path, "fremovexattr", [&] { return fremovexattr(fd, name.c_str()); }) !=
            0) {
      return false;
    }
  }
  std::vector<char> value;
  for (const std::string& name : wanted) {
    ssize_t length;
    for (;;) {
      length = posix::Sys(writer, path, "fgetxattr",
                          [&] { return fgetxattr(from, name.c_str(), nullptr, 0); });
      if (length < 0) return false;
      value.resize(static_cast<std::size_t>(length));
      length = posix::Sys(writer, path, "fgetxattr", [&] {
        return fgetxattr(from, name.c_str(), value.data(), value.size());
      });
      if (length >= 0 || errno != ERANGE) break;
    }
    if (length < 0 || posix::Sys(writer, path, "fsetxattr", [&] {
                        return fsetxattr(fd, name.c_str(), value.data(),
                                         static_cast<std::size_t>(length), 0);
                      }) != 0) {
      return false;
    }
  }
  return true;
}

using posix::Kept;

// What the new file keeps of the one it replaces. A write that may go in
// place keeps everything, owner, group, attributes and bits, and goes in
// place where any of it can't be given; the program's own file keeps what
// its own rules say.
Kept WhatIsKept(const WritePolicy& policy, const WriteSteps::Found& found) {
  if (!policy.mayGoInPlace) return posix::KeptByOwnFile(policy.copyOf);
  if (!found.exists) return Kept{posix::DefaultMode()};
  return Kept{found.info.st_mode & 07777, true, true};
}

// Why a replacement can't be made: the file must go in place instead. A
// directory refuses a new file for want of the right, or of room: no inode
// or no block left, or a quota reached, where a rewrite in place may still
// fit.
bool DirectoryRefusesNewFile(int error) {
  return error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT;
}

// Gives the new file fd the bits mode: 0, or the errno of the failure. A
// file system without modes (FAT) is no failure, unless exact says the file
// must have those bits all the same: there every file has the bits the file
// system gives, the original too.
int GiveBits(FileWriter& writer, const std::string& path, int fd, mode_t mode, bool exact) {
  if (posix::Sys(writer, path, "fchmod", [&] { return fchmod(fd, mode); }) == 0) return 0;
  const int error = errno;
  if (!KeepsNoModes(error)) return error;
  struct stat made;
  if (!exact || (posix::Sys(writer, path, "fstat", [&] { return fstat(fd, &made); }) == 0 &&
                 (made.st_mode & 07777) == mode)) {
    return 0;
  }
  return error;
}

// Gives the new file fd the owner, group, attributes and bits of the file
// it replaces, all read from that one file once opened, which must still be
// the file found: false when any of it can't be read or given (the write
// is then to go in place, which keeps it all).
bool GiveWhatTheOriginalHas(FileWriter& writer, const std::string& path, int fd,
                            const WriteSteps::Found& found, const Kept& kept) {
  const int from = posix::Sys(writer, path, "open", [&] {
    return open(found.target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  });
  if (from < 0) return false;
  struct stat original, made;
  bool given = posix::Sys(writer, path, "fstat", [&] { return fstat(from, &original); }) == 0 &&
               original.st_dev == found.info.st_dev && original.st_ino == found.info.st_ino &&
               S_ISREG(original.st_mode) && original.st_nlink == 1 &&
               posix::Sys(writer, path, "fstat", [&] { return fstat(fd, &made); }) == 0;
  // Not allowed to give the file away, or on a file system that keeps no
  // owners: the file keeps its owner by going in place.
  if (given && (made.st_uid != original.st_uid || made.st_gid != original.st_gid) &&
      posix::Sys(writer, path, "fchown",
                 [&] { return fchown(fd, original.st_uid, original.st_gid); }) != 0) {
    given = false;
  }
  given = given && (!kept.attributes || CopyAttributes(writer, path, from, fd));
  close(from);
  // After the owner: a change of owner clears the set-id bits.
  return given && GiveBits(writer, path, fd, original.st_mode & 07777, true) == 0;
}

// Gives the new file fd what is kept of the old one. false when it can't be
// and the write is to go in place instead; a file that keeps no owner (the
// program's own, or one with no file before it) has the bits kept, where
// the file system has modes, or fails the write.
bool GiveWhatIsKept(FileWriter& writer, const std::string& path, int fd,
                    const WriteSteps::Found& found, Kept kept) {
  if (kept.owner) return GiveWhatTheOriginalHas(writer, path, fd, found, kept);
  struct stat made;
  if (kept.groupOnly && (kept.mode & 070) != 0 &&
      (posix::Sys(writer, path, "fstat", [&] { return fstat(fd, &made); }) != 0 ||
       made.st_gid != kept.group)) {
    kept.mode &= ~static_cast<mode_t>(070);
  }
  if (const int error = GiveBits(writer, path, fd, kept.mode, false)) {
    posix::Fail("create", path, error, true);
  }
  return true;
}

}  // namespace

UnfinishedWrite WriteSteps::Replace(const std::string& path, std::string_view bytes,
                                    const WritePolicy& policy, FileWriter& writer,
                                    const Found& found) {
  const bool inPlaceInstead = policy.mayGoInPlace && found.exists;
  UnfinishedWrite write(WriteWay::kReplaced, path, policy.durability, writer);
  write.target_ = found.target;
  if (policy.loaded != nullptr) {
    write.checkLoaded_ = true;
    write.loaded_ = *policy.loaded;
  }
  std::string named;
  // Made with no bits for others until it has its owner and attributes.
  const int fd = posix::CreateInDirectory(writer, path, DirectoryOf(found.target),
                                          BaseName(found.target), 0600, &named);
  if (fd < 0) {
    if (inPlaceInstead && DirectoryRefusesNewFile(errno)) {
      return RewriteInPlace(path, bytes, policy, writer, found.target);
    }
    posix::Fail("create", path, errno, true);
  }
  // From here on the new file goes again if anything fails.
  write.fd_ = fd;
  write.temp_ = named;
  write.unnamed_ = named.empty();
  if (!GiveWhatIsKept(writer, path, fd, found, WhatIsKept(policy, found))) {
    if (const LeftBehind left = Drop(write); !left.Empty()) {
      throw FileError(kErrorDiskWrite, "cannot write " + path + ": " + Said(left), left);
    }
    return RewriteInPlace(path, bytes, policy, writer, found.target);
  }
  if (policy.made) policy.made();
  std::size_t written;
  if (const int error = WriteAll(writer, path, fd, bytes, &written)) {
    posix::FailLeaving("write", path, error, Drop(write));
  }
  return write;
}

int WriteSteps::CheckNameStillLoaded(UnfinishedWrite& write, int fd, const char** what) {
  FileWriter& writer = *write.writer_;
  bool still = false;
  const int looked = posix::LookAgain(writer, write.path_, write.target_, write.loaded_, &still);
  if (looked != 0 && looked != ENOENT) {
    *what = "look up";
    return looked;
  }
  if (still) return 0;
  // The name goes before the descriptor: a kill between the two then
  // leaves nothing.
  FileChangedUnderWrite changed(write.path_ + " is no longer the file loaded");
  changed.left = posix::RemoveTemporary(writer, std::exchange(write.temp_, std::string()));
  write.fd_ = -1;
  posix::Close(writer, write.path_, fd);
  throw changed;
}

int WriteSteps::NameUnnamed(UnfinishedWrite& write, int fd) {
  int error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = posix::HiddenName(DirectoryOf(write.target_), BaseName(write.target_));
    error = posix::LinkUnnamed(*write.writer_, write.path_, fd, name);
    if (error == 0) write.temp_ = std::move(name);
    if (error != EEXIST) break;
  }
  return error;
}

void WriteSteps::FinishReplacement(UnfinishedWrite& write) {
  // Held by the write until the rename: an end signal before it drops the
  // write as its destructor does.
  const int fd = write.fd_;
  FileWriter& writer = *write.writer_;
  const std::string& path = write.path_;
  int error = 0;
  const char* what = "write";
  if (posix::SyncFile(writer, path, fd) != 0) error = errno;
  // The name must still hold the file loaded, as late as can be: checked
  // before the new file is named, so that only the rename follows it.
  if (error == 0 && write.checkLoaded_) error = CheckNameStillLoaded(write, fd, &what);
  // The new file is named (if it was unnamed) only now that it is whole,
  // flushed and still wanted, and the name goes at once over the target.
  if (error == 0 && write.unnamed_) {
    what = "create";
    error = NameUnnamed(write, fd);
  }
  // Renamed before it is closed: a kill between the two leaves no name
  // behind but the target's.
  if (error == 0 && posix::Sys(writer, path, "rename", [&] {
                      return rename(write.temp_.c_str(), write.target_.c_str());
                    }) != 0) {
    error = errno;
    what = "create";
  }
  write.fd_ = -1;
  if (error != 0) {
    // The name goes before the descriptor: a kill between the two then
    // leaves nothing.
    const LeftBehind left = posix::RemoveTemporary(writer, std::exchange(write.temp_, {}));
    posix::Close(writer, path, fd);
    posix::FailLeaving(what, path, error, left);
  }
  write.temp_.clear();
  // Flushed and in place, yet the system may report a loss at the close.
  if (posix::Close(writer, path, fd) != 0) posix::FailDamaging(path, errno);
  if (write.durability_ == Durability::kDurable) {
    posix::SyncDirectory(writer, path, DirectoryOf(write.target_));
  }
}

}  // namespace nimbrel
