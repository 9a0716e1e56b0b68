// What the file layer must know of the file system a file lies on: whether
// it is one of the kernel's own, whose files the kernel makes up as they are
// read, and whether it keeps modes at all. (Whether its names are blind to
// case is SameEntryWithoutCase, in platform/paths.h, made here on POSIX.)
#pragma once

#include <string>

namespace nimbrel {

// Finds which file system the open file fd (fd < 0: the file path names,
// links followed) lies on, and sets system to its name if it is one of the
// kernel's own: procfs, sysfs, debugfs, a cgroup tree and the like, where a
// read can have effects (/proc/kmsg takes the messages it gives from every
// other reader) and nothing is a file on a disk; else to nullptr. 0, or the
// errno of a failed look-up.
int KernelFileSystem(const std::string& path, int fd, const char*& system);

// Whether error, from fchmod on a file the program itself has just made,
// says that the file system keeps no modes (FAT, whether in the kernel or
// through FUSE): ENOSYS, EOPNOTSUPP or EPERM.
bool KeepsNoModes(int error);

}  // namespace nimbrel
