/*
 * Tells whether a file lies on one of the kernel's own file systems, and whether two spellings of
 * a name reach the same directory entry. The first answer comes from matching the type number
 * statfs reports against a fixed table. The second resolves the path, compares names and
 * directories, and lets a listing of the current directory settle spellings that differ only in
 * case. Nothing is kept between calls.
 */
#include "platform/posix/file_systems.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/paths.h"

namespace nimbrel {
namespace {

// The kernel's own file systems, by the magic number statfs gives.
struct KernelFileSystem {
  std::uint32_t magic;
  const char* name;
};
constexpr KernelFileSystem kKernelFileSystems[] = {
    {0x9fa0, "proc"},           {0x62656572, "sysfs"},       {0x64626720, "debugfs"},
    {0x74726163, "tracefs"},    {0x73636673, "securityfs"},  {0x0027e0eb, "cgroup"},
    {0x63677270, "cgroup2"},    {0xcafe4a11, "bpf"},         {0x62656570, "configfs"},
    {0x6165676c, "pstore"},     {0xde5e81e4, "efivarfs"},    {0xf97cff8c, "selinuxfs"},
    {0x43415d53, "smackfs"},    {0x42494e4d, "binfmt_misc"}, {0x65735543, "fusectl"},
    {0x19800202, "mqueue"},     {0x6e736673, "nsfs"},        {0x07655821, "resctrl"},
    {0x09041934, "anon_inode"},
};

const char* KernelFileSystemNamed(const struct statfs& info) {
  // The type of f_type varies by platform and may be signed; cut to 32 bits, a number with its top
  // bit set, such as 0xf97cff8c, still matches the table.
  const auto magic = static_cast<std::uint32_t>(info.f_type);
  for (const KernelFileSystem& system : kKernelFileSystems) {
    if (system.magic == magic) return system.name;
  }
  return nullptr;
}

}  // namespace

int KernelFileSystem(const std::string& path, int fd, const char*& system) {
  system = nullptr;
  struct statfs info;
  // An open descriptor is asked in preference to the path, so a name swapped since the open can't
  // change the answer.
  if ((fd >= 0 ? fstatfs(fd, &info) : statfs(path.c_str(), &info)) != 0) return errno;
  system = KernelFileSystemNamed(info);
  return 0;
}

bool KeepsNoModes(int error) { return error == ENOSYS || error == EOPNOTSUPP || error == EPERM; }

namespace {

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
bool EqualWithoutCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An inode number is unique only within its device, so both must agree. A failed stat counts as
// different.
bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether the current directory lists an entry spelled exactly as each.
void Listed(const std::string& first, const std::string& second, bool& firstListed,
            bool& secondListed) {
  // Cleared first, because an unreadable directory returns early and the loop only ever turns them
  // on.
  firstListed = secondListed = false;
  DIR* dir = opendir(".");
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    firstListed = firstListed || first == entry->d_name;
    secondListed = secondListed || second == entry->d_name;
  }
  closedir(dir);
}

}  // namespace

bool SameEntryWithoutCase(const std::string& path, const std::string& name) {
  // Links are resolved, so the base name compared below is the final file's; a path that doesn't
  // resolve matches nothing.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string target = resolved;
  std::free(resolved);
  const std::string base = BaseName(target);
  if (!EqualWithoutCase(base, name) || !SameDirectory(DirectoryOf(target), ".")) return false;
  if (base == name) return true;
  // Both spellings must be found, and a directory that tells case apart
  // lists each of them; one that doesn't found one by the other.
  struct stat info;
  if (lstat(name.c_str(), &info) != 0) return false;
  bool baseListed, nameListed;
  Listed(base, name, baseListed, nameListed);
  // With "Lang.txt" and "LANG.TXT" both found, a listing of both means two files (false), while a
  // listing of only one means one entry reached by either spelling (true).
  return !(baseListed && nameListed);
}

}  // namespace nimbrel
