// The PC's error numbers for failed file operations, one table for every
// system: each system's own failure codes reach it as errno values.
#include <cerrno>

#include "platform/paths.h"
#include "platform/text_file.h"

namespace nimbrel {
namespace {

struct ErrnoNumber {
  int error;
  int number;
};

// Anything not here is a disk read or a disk write error.
constexpr ErrnoNumber kErrnoNumbers[] = {
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {ENAMETOOLONG, kErrorPathNotFound},
    {ELOOP, kErrorPathNotFound},
    {EMFILE, kErrorTooManyOpenFiles},
    {ENFILE, kErrorTooManyOpenFiles},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EROFS, kErrorAccessDenied},
    {EISDIR, kErrorAccessDenied},
    {ETXTBSY, kErrorAccessDenied},
    {ENOMEM, kErrorNoMemory},
    // A full disk is a write's failure whatever the call was.
    {ENOSPC, kErrorDiskWrite},
};

}  // namespace

int PcErrorNumberForErrno(int error, bool writing) {
  for (const ErrnoNumber& entry : kErrnoNumbers) {
    if (entry.error == error) return entry.number;
  }
  return writing ? kErrorDiskWrite : kErrorDiskRead;
}

int PcErrorNumber(int error, bool writing, const std::string& path) {
  // A missing directory on the way is "path not found", as the PC said.
  if (error == ENOENT && !IsDirectory(DirectoryOf(path))) return kErrorPathNotFound;
  return PcErrorNumberForErrno(error, writing);
}

}  // namespace nimbrel
