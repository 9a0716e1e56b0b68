// The file services on Windows, by the rules of text_file.h as Windows has
// them: the read, the writer, a new file, the error numbers. A file written
// whole is whole_file_write.cpp's. Names are UTF-8 and go to the system as
// UTF-16 (wide_text.h); errors are Windows' own codes, reported with the
// system's message and numbered as the PC numbered them (system_error.h).
#include "platform/text_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/paths.h"
#include "platform/windows/file_calls.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace nimbrel {
namespace {

// The system's code of the last write or flush the system's writer failed;
// 0 when the writer that failed was another (it sets errno alone).
thread_local DWORD writerSystemError = 0;

constexpr char kCtrlZ = 26;

}  // namespace

FileHandle OpenExisting(const std::wstring& name, DWORD access, DWORD flags) {
  return FileHandle(CreateFileW(name.c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr));
}

int DescriptorOf(FileHandle handle) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.Get()), _O_BINARY);
  if (fd >= 0) handle.Release();
  return fd;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool RemoveOnClose(HANDLE handle, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

void FailSystem(const char* what, const std::string& path, DWORD code, bool writing) {
  throw FileError(PcErrorNumberForSystemError(code, writing),
                  std::string("cannot ") + what + " " + path + ": " + SystemMessage(code));
}

void FailDamaging(const std::string& path, DWORD code) {
  throw FileError(PcErrorNumberForSystemError(code, true),
                  "cannot write " + path + ": " + SystemMessage(code) + "; " + path +
                      " may be left incomplete",
                  true);
}

void FailWriter(const char* what, const std::string& path, int error, bool damaged) {
  const DWORD code = std::exchange(writerSystemError, 0);
  const int number =
      code != 0 ? PcErrorNumberForSystemError(code, true) : PcErrorNumber(error, true, path);
  std::string message = std::string("cannot ") + what + " " + path + ": " +
                        (code != 0 ? SystemMessage(code) : std::string(std::strerror(error)));
  if (damaged) message += "; " + path + " may be left incomplete";
  throw FileError(number, message, damaged);
}

int WriteThrough(FileWriter& writer, const std::string& path, int fd, std::string_view bytes,
                 std::size_t* written) {
  *written = 0;
  writerSystemError = 0;
  while (*written < bytes.size()) {
    const ssize_t n = writer.Write(path, fd, bytes.substr(*written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno != 0 ? errno : EIO;
    }
    *written += static_cast<std::size_t>(n);
  }
  return 0;
}

int SyncThrough(FileWriter& writer, const std::string& path, int fd) {
  writerSystemError = 0;
  if (writer.Sync(path, fd) == 0) return 0;
  return errno != 0 ? errno : EIO;
}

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

ssize_t FileWriter::Write(const std::string&, int fd, std::string_view bytes) {
  // One call takes at most what a DWORD counts; the caller loops for more.
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
  DWORD written = 0;
  if (!WriteFile(HandleOf(fd), bytes.data(), chunk, &written, nullptr)) {
    writerSystemError = GetLastError();
    errno = ErrnoForSystemError(writerSystemError);
    return -1;
  }
  return static_cast<ssize_t>(written);
}

int FileWriter::Sync(const std::string&, int fd) {
  if (FlushFileBuffers(HandleOf(fd))) return 0;
  writerSystemError = GetLastError();
  errno = ErrnoForSystemError(writerSystemError);
  return -1;
}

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
  const ssize_t n = FileWriter::Write(path, fd, bytes);
  if (n > 0) written_ += static_cast<std::uint64_t>(n);
  return n;
}

std::string ReadWholeFile(const std::string& path) {
  std::wstring name;
  if (DWORD code = SystemPath(path, name)) FailSystem("open", path, code, false);
  // A device (NUL, CON, COM1, a pipe) is no language file: it may never end.
  if (NamesDevice(name)) {
    throw FileError(kErrorAccessDenied, "cannot open " + path + ": it is a device, not a file");
  }
  FileHandle file = OpenExisting(name, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!file.Valid()) FailSystem("open", path, GetLastError(), false);
  if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
    throw FileError(kErrorAccessDenied, "cannot open " + path + ": it is a device, not a file");
  }
  LARGE_INTEGER length{};
  std::size_t size = 65536;
  if (GetFileSizeEx(file.Get(), &length) && length.QuadPart > 0) {
    size = static_cast<std::size_t>(length.QuadPart) + 1;
  }
  std::string bytes(size, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - used, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file.Get(), bytes.data() + used, want, &got, nullptr)) {
      FailSystem("read", path, GetLastError(), false);
    }
    if (got == 0) break;
    // Nothing after a Ctrl-Z is text: the read ends there.
    if (const void* z = std::memchr(bytes.data() + used, kCtrlZ, got)) {
      used = static_cast<std::size_t>(static_cast<const char*>(z) - bytes.data());
      break;
    }
    used += got;
  }
  bytes.resize(used);
  return bytes;
}

// A new file readable and writable by its owner only, as Linux's mode 0600:
// a protected list (nothing inherited from the directory) that grants the
// user everything and no one else anything.
namespace {

class OwnerOnly {
 public:
  OwnerOnly() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    wchar_t* sid = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
      ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                           &descriptor_, nullptr);
      LocalFree(sid);
    }
    CloseHandle(token);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
  }
  ~OwnerOnly() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  // nullptr when the user's identity couldn't be had: the file is not made.
  SECURITY_ATTRIBUTES* Attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

std::wstring TemporaryName(const std::wstring& dir, const std::wstring& base) {
  static unsigned counter = 0;
  const unsigned long long stamp =
      GetTickCount64() * 7919u + GetCurrentProcessId() * 104729u + ++counter * 15485863u;
  wchar_t tail[8];
  static constexpr wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
  unsigned long long rest = stamp;
  for (int i = 0; i < 6; ++i, rest /= 36) tail[i] = kDigits[rest % 36];
  tail[6] = L'\0';
  return dir + L"." + base + L"." + tail;
}

int WriteNewFile(const std::string& path, std::string_view bytes, FileWriter& writer) {
  std::wstring name;
  if (DWORD code = SystemPath(path, name)) return ErrnoForSystemError(code);
  std::wstring dir;
  std::wstring base;
  if (DWORD code = SystemPath(DirectoryOf(path), dir)) return ErrnoForSystemError(code);
  if (!WideFromUtf8(BaseName(path), base)) return EINVAL;
  if (!dir.empty() && dir.back() != L'\\' && dir.back() != L'/' && dir.back() != L':') dir += L'\\';
  // A name that is taken, a link's included, is never written through.
  if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) return EEXIST;
  OwnerOnly security;
  if (security.Attributes() == nullptr) return EACCES;
  // The bytes go to a hidden temporary file that the system removes if the
  // program ends before it is whole; only then it takes its name, which must
  // still be free.
  FileHandle made;
  std::wstring temp;
  for (int tries = 0; tries < 100 && !made.Valid(); ++tries) {
    temp = TemporaryName(dir, base);
    made = FileHandle(CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0,
                                  security.Attributes(), CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!made.Valid() && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!made.Valid()) return ErrnoForSystemError(GetLastError());
  const bool marked = RemoveOnClose(made.Get(), true);
  const int fd = DescriptorOf(std::move(made));
  if (fd < 0) {
    if (!marked) DeleteFileW(temp.c_str());
    return EMFILE;
  }
  std::size_t written;
  int error = WriteThrough(writer, path, fd, bytes, &written);
  if (error == 0) error = SyncThrough(writer, path, fd);
  if (error == 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    if (!SetFileInformationByHandle(HandleOf(fd), FileBasicInfo, &basic, sizeof basic) ||
        (marked && !RemoveOnClose(HandleOf(fd), false))) {
      error = ErrnoForSystemError(GetLastError());
    }
  }
  if (error != 0) {
    _close(fd);
    if (!marked) DeleteFileW(temp.c_str());
    return error;
  }
  _close(fd);
  if (!MoveFileExW(temp.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH)) {
    error = ErrnoForSystemError(GetLastError());
    DeleteFileW(temp.c_str());
  }
  return error;
}

bool RaiseFileSizeLimit() { return false; }

}  // namespace nimbrel
