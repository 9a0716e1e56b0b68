// The file services on Windows, by the rules of text_file.h as Windows has
// them: the read, the writer, a new file, the error numbers. A file written
// whole is whole_file_write.cpp's. Names are UTF-8 and go to the system as
// UTF-16 (wide_text.h); errors are Windows' own codes, reported with the
// system's message and numbered as the PC numbered them (system_error.h).
#include "platform/text_file.h"

// windows.h first: the other system headers build on it.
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
  LeftBehind left;
  left.damaged = path;
  throw FileError::Leaving(PcErrorNumberForSystemError(code, true),
                           "cannot write " + path + ": " + SystemMessage(code), left);
}

void FailWriter(const char* what, const std::string& path, int error, bool damaged) {
  const DWORD code = std::exchange(writerSystemError, 0);
  const int number =
      code != 0 ? PcErrorNumberForSystemError(code, true) : PcErrorNumber(error, true, path);
  std::string message = std::string("cannot ") + what + " " + path + ": " +
                        (code != 0 ? SystemMessage(code) : std::string(std::strerror(error)));
  LeftBehind left;
  if (damaged) left.damaged = path;
  throw FileError::Leaving(number, message, left);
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

std::ptrdiff_t FileWriter::Write(const std::string&, int fd, std::string_view bytes) {
  // One call takes at most what a DWORD counts; the caller loops for more.
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
  DWORD written = 0;
  if (!WriteFile(HandleOf(fd), bytes.data(), chunk, &written, nullptr)) {
    writerSystemError = GetLastError();
    errno = ErrnoForSystemError(writerSystemError);
    return -1;
  }
  return static_cast<std::ptrdiff_t>(written);
}

int FileWriter::Sync(const std::string&, int fd) {
  if (FlushFileBuffers(HandleOf(fd))) return 0;
  writerSystemError = GetLastError();
  errno = ErrnoForSystemError(writerSystemError);
  return -1;
}

bool MayCall(FileWriter& writer, const std::string& path, std::string_view call) {
  const int fault = writer.Fault(path, call);
  if (fault == 0) return true;
  SetLastError(SystemErrorForErrno(fault));
  return false;
}

namespace {

// Windows' times count 100-nanosecond steps from 1601.
struct timespec TimeOf(std::uint64_t ticks) {
  constexpr std::uint64_t kStepsPerSecond = 10000000;
  constexpr std::int64_t kSecondsTo1970 = 11644473600;
  struct timespec time {};
  time.tv_sec =
      static_cast<time_t>(static_cast<std::int64_t>(ticks / kStepsPerSecond) - kSecondsTo1970);
  time.tv_nsec = static_cast<long>((ticks % kStepsPerSecond) * 100);
  return time;
}

}  // namespace

bool IdentityOfHandle(HANDLE file, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  // ReFS numbers its files with 128 bits, of which the old call gives 64
  // that need not be unique: the whole number where the system has it,
  // folded to the 64 the identity holds (NTFS's high half is 0).
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
    std::uint64_t halves[2];
    static_assert(sizeof halves == sizeof id.FileId);
    std::memcpy(halves, &id.FileId, sizeof halves);
    identity.device = id.VolumeSerialNumber;
    identity.inode = halves[0] ^ halves[1];
  }
  identity.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                            info.nFileSizeLow);
  identity.modified =
      TimeOf((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
             info.ftLastWriteTime.dwLowDateTime);
  // The change time (owner, permissions, attributes, links) where the file
  // system keeps one.
  FILE_BASIC_INFO basic{};
  identity.changed = {};
  if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    identity.changed = TimeOf(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart));
  }
  return true;
}

bool CurrentIdentity(const std::string& path, FileIdentity& identity) {
  std::wstring name;
  if (SystemPath(path, name) != 0 || NamesDevice(name)) return false;
  const FileHandle file = OpenExisting(name, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  return file.Valid() && IdentityOfHandle(file.Get(), identity);
}

std::string ReadFile(const std::string& path, std::size_t limit,
                     const std::function<bool(std::string_view)>& keepReading,
                     FileIdentity& identity) {
  std::wstring name;
  if (DWORD code = SystemPath(path, name)) FailSystem("open", path, code, false);
  // A device (NUL, CON, COM1) or a pipe is no language file, and is never
  // opened: it may never end, or never answer.
  if (NamesDevice(name)) {
    throw NotARegularFile(name.find(L"\\pipe\\") != std::wstring::npos ? "a pipe" : "a device");
  }
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw FileError(kErrorAccessDenied, "cannot read " + path + ": it is a directory");
  }
  FileHandle file = OpenExisting(name, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!file.Valid()) FailSystem("open", path, GetLastError(), false);
  if (GetFileType(file.Get()) != FILE_TYPE_DISK) throw NotARegularFile("a device");
  if (!IdentityOfHandle(file.Get(), identity)) FailSystem("open", path, GetLastError(), false);
  // The bytes go straight into the string, sized by the file's length and
  // one byte more, so the end shows in the next call; a file that grows
  // meanwhile makes it grow, up to the limit and one byte past it.
  const std::size_t most = limit + 1;
  std::size_t size = 65536;
  if (identity.size > 0) size = static_cast<std::size_t>(identity.size) + 1;
  size = std::min(size, most);
  std::string bytes(size, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used >= most) break;
      bytes.resize(std::min(bytes.size() * 2, most));
    }
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - used, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file.Get(), bytes.data() + used, want, &got, nullptr)) {
      FailSystem("read", path, GetLastError(), false);
    }
    if (got == 0) break;
    used += got;
    if (!keepReading(std::string_view(bytes.data(), used))) break;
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

int RemoveFile(const std::string& path, FileWriter& writer) {
  std::wstring name;
  DWORD code = SystemPath(path, name);
  if (code == 0 && !MayCall(writer, path, "DeleteFileW")) code = GetLastError();
  if (code == 0 && !DeleteFileW(name.c_str())) code = GetLastError();
  if (code == 0) return 0;
  errno = ErrnoForSystemError(code);
  return errno;
}

std::string RemoveTemporary(FileWriter& writer, const std::string& path, const std::wstring& temp) {
  // Most often its mark has removed it already, at its last close.
  if (temp.empty() || (GetFileAttributesW(temp.c_str()) == INVALID_FILE_ATTRIBUTES &&
                       GetLastError() == ERROR_FILE_NOT_FOUND)) {
    return "";
  }
  if (MayCall(writer, path, "DeleteFileW") && DeleteFileW(temp.c_str())) return "";
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND) return "";
  return "the temporary file " + Utf8FromWide(temp) +
         " could not be removed: " + SystemMessage(code);
}

NewFileResult WriteNewFile(const std::string& path, std::string_view bytes, FileWriter& writer) {
  NewFileResult result;
  auto failed = [&](DWORD code) {
    result.error = ErrnoForSystemError(code);
    return result;
  };
  std::wstring name;
  std::wstring dir;
  std::wstring base;
  if (DWORD code = SystemPath(path, name)) return failed(code);
  if (DWORD code = SystemPath(DirectoryOf(path), dir)) return failed(code);
  if (!WideFromUtf8(BaseName(path), base)) return failed(ERROR_NO_UNICODE_TRANSLATION);
  if (!dir.empty() && dir.back() != L'\\' && dir.back() != L'/' && dir.back() != L':') dir += L'\\';
  // A name that is taken, a link's included, is never written through; the
  // rename at the end refuses it all the same when it is taken meanwhile.
  if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) return failed(ERROR_FILE_EXISTS);
  if (GetLastError() != ERROR_FILE_NOT_FOUND) return failed(GetLastError());
  OwnerOnly security;
  if (security.Attributes() == nullptr) return failed(ERROR_ACCESS_DENIED);
  // The bytes go to a hidden temporary file that the system removes if the
  // program ends before it is whole; only then it takes its name.
  FileHandle made;
  std::wstring temp;
  for (int tries = 0; tries < 100 && !made.Valid(); ++tries) {
    temp = TemporaryName(dir, base);
    if (!MayCall(writer, path, "CreateFileW")) break;
    made = FileHandle(CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, security.Attributes(),
                                  CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!made.Valid() && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!made.Valid()) return failed(GetLastError());
  const bool marked = RemoveOnClose(made.Get(), true);
  const int fd = DescriptorOf(std::move(made));
  if (fd < 0) {
    result.error = EMFILE;
    if (!marked) result.left.Add(RemoveTemporary(writer, path, temp));
    return result;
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
  _close(fd);
  if (error == 0) {
    // Without the replacing flag the rename fails where the name is taken.
    if (MayCall(writer, path, "MoveFileExW") &&
        MoveFileExW(temp.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return result;
    }
    error = ErrnoForSystemError(GetLastError());
  } else if (marked) {
    result.error = error;
    return result;  // gone with its last handle
  }
  result.error = error;
  result.left.Add(RemoveTemporary(writer, path, temp));
  return result;
}

bool RaiseFileSizeLimit() { return false; }

}  // namespace nimbrel
