#include "platform/windows/system_error.h"

#include <windows.h>

#include <cerrno>

#include "platform/paths.h"
#include "platform/text_file.h"
#include "platform/windows/wide_text.h"

namespace nimbrel {

// The errno values that reach here are a FileWriter's (a test's writer
// fails with errno alone) or WriteNewFile's: numbered as on Linux.
int PcErrorNumber(int error, bool writing, const std::string& path) {
  switch (error) {
    case ENOENT: {
      // A missing directory on the way is "path not found", as the PC said.
      std::wstring dir;
      if (SystemPath(DirectoryOf(path), dir) != 0) return kErrorPathNotFound;
      const DWORD attributes = GetFileAttributesW(dir.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return kErrorPathNotFound;
      }
      return kErrorFileNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL: return kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrorAccessDenied;
    case ENOMEM: return kErrorNoMemory;
    case ENOSPC: return kErrorDiskWrite;
    default: return writing ? kErrorDiskWrite : kErrorDiskRead;
  }
}

int PcErrorNumberForSystemError(unsigned long code, bool writing) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return kErrorFileNotFound;
    // A name that can't be on the disk, or a way to it that isn't there:
    // "path not found", as the PC said, and as on Linux.
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_NO_UNICODE_TRANSLATION:
    case ERROR_CANT_RESOLVE_FILENAME: return kErrorPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return kErrorTooManyOpenFiles;
    // Another program holding the file is the PC's share error, which it
    // reported as access denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_READ_ONLY:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_DELETE_PENDING:
    case ERROR_USER_MAPPED_FILE: return kErrorAccessDenied;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return kErrorNoMemory;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kErrorDiskQuotaExceeded: return kErrorDiskWrite;
    default: return writing ? kErrorDiskWrite : kErrorDiskRead;
  }
}

int ErrnoForSystemError(unsigned long code) {
  switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_NO_UNICODE_TRANSLATION: return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kErrorDiskQuotaExceeded: return ENOSPC;
    default: return EIO;
  }
}

unsigned long SystemErrorForErrno(int error) {
  switch (error) {
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC: return ERROR_DISK_FULL;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
  }
}

std::string SystemMessage(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) message = Utf8FromWide(std::wstring_view(text, length));
  if (text != nullptr) LocalFree(text);
  // The messages end in a period and a line end (the width mask leaves a
  // space in its place); the report goes on after them.
  while (!message.empty() && (message.back() == ' ' || message.back() == '\r' ||
                              message.back() == '\n' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "system error " + std::to_string(code);
  return message;
}

}  // namespace nimbrel
