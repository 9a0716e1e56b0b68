// The calls every Windows way of writing shares: opens, names, the
// writer's loop and fault seam, the reports of a failed call, the identity
// of an open file.
#include "platform/windows/file_calls.h"

#include <io.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/windows/console_backend.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace nimbrel {
namespace {

// The system's code of the last write or flush the system's writer failed;
// 0 when the writer that failed was another (it sets errno alone).
thread_local DWORD writerSystemError = 0;

// The longest name the system takes, with the \\?\ prefix.
constexpr std::size_t kLongestName = 32768;

FileHandle Open(const std::wstring& name, DWORD access, DWORD share, DWORD flags) {
  return FileHandle(
      CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr));
}

}  // namespace

FileHandle OpenExisting(const std::wstring& name, DWORD access, DWORD flags) {
  return Open(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, flags);
}

FileHandle OpenUnshared(const std::wstring& name, DWORD access, DWORD flags) {
  return Open(name, access, 0, flags);
}

std::wstring FinalName(HANDLE handle) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      // Wine says a buffer is short without saying how long the name is.
      if (GetLastError() != ERROR_MORE_DATA || name.size() >= kLongestName) return L"";
      name.resize(kLongestName);
      continue;
    }
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    name.resize(length);
  }
}

std::wstring DirectoryPart(const std::wstring& name) {
  const auto separator = name.find_last_of(L"\\/");
  return separator == std::wstring::npos ? L".\\" : name.substr(0, separator + 1);
}

std::wstring LastPart(const std::wstring& name) {
  const auto separator = name.find_last_of(L"\\/");
  return separator == std::wstring::npos ? name : name.substr(separator + 1);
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

std::wstring TemporaryName(const std::wstring& dir, const std::wstring& base) {
  static unsigned counter = 0;
  const unsigned long long stamp =
      GetTickCount64() * 7919u + GetCurrentProcessId() * 104729u + ++counter * 15485863u;
  wchar_t tail[8];
  static constexpr wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
  unsigned long long rest = stamp;
  for (int i = 0; i < 6; ++i, rest /= 36) tail[i] = kDigits[rest % 36];
  tail[6] = L'\0';
  return LongForm(dir + L"." + base + L"." + tail);
}

bool MayCall(FileWriter& writer, const std::string& path, std::string_view call) {
  if (auto* faults = dynamic_cast<SystemFaults*>(&writer)) {
    if (const unsigned long code = faults->SystemFault(path, call)) {
      SetLastError(code);
      return false;
    }
  }
  const int fault = writer.Fault(path, call);
  if (fault == 0) return true;
  SetLastError(SystemErrorForErrno(fault));
  return false;
}

int EndPending(FileWriter& writer) {
  if (auto* faults = dynamic_cast<SystemFaults*>(&writer)) {
    if (const int end = faults->PendingEnd()) return end;
  }
  return PendingEnd();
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
  const std::string message = std::string("cannot ") + what + " " + path + ": " +
                              (code != 0 ? SystemMessage(code) : std::string(std::strerror(error)));
  LeftBehind left;
  if (damaged) left.damaged = path;
  throw FileError::Leaving(number, message, left);
}

FileError WithLeftover(const FileError& failure, const std::string& left) {
  if (left.empty()) return failure;
  LeftBehind more;
  more.Add(left);
  LeftBehind all = failure.left;
  all.Add(more);
  return FileError(failure.code, WithLeftBehind(failure.what(), more), all);
}

int WriteThrough(FileWriter& writer, const std::string& path, int fd, std::string_view bytes,
                 std::size_t* written) {
  writerSystemError = 0;
  const int error = WriteAll(writer, path, fd, bytes, written);
  // A writer that fails without an errno has failed all the same.
  return error == 0 && *written < bytes.size() ? EIO : error;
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

std::uint64_t Ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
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
  identity.mode = info.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
  identity.modified = TimeOf(Ticks(info.ftLastWriteTime));
  // The change time (owner, permissions, attributes, links) where the file
  // system keeps one.
  FILE_BASIC_INFO basic{};
  identity.changed = {};
  if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    identity.changed = TimeOf(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart));
  }
  return true;
}

}  // namespace nimbrel
