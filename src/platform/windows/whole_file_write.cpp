// Writing a file whole on Windows, by the rule of text_file.h as Windows has
// it:
// 1. Refused with error 5 before anything is written: a file with the
//    read-only attribute (whatever its permissions say), one the user may
//    not write by its permissions, one another program holds shut, one on a
//    write-protected disk; and a directory or a device.
// 2. Replaced: the bytes go to a new file beside the one the name finally
//    names (through symbolic links and junctions, so a link stays a link),
//    given the original's owner and attributes, flushed, and put over it
//    with ReplaceFileW, which keeps the original's permissions (its DACL),
//    creation time, short name, alternate data streams, encryption and
//    compression.
// 3. Rewritten in place: a file with more than one hard link, one in a
//    directory that won't take a new file, one whose owner a new file can't
//    be given, one the user may write but not delete (which a replacement
//    needs), and one whose final name the system won't give. A replacement
//    that fails before it has touched the original falls back to this way
//    too: never a new file with less than the old one had.
#include <windows.h>
#include <aclapi.h>
#include <io.h>

#include <utility>

#include "platform/text_file.h"
#include "platform/windows/file_calls.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace nimbrel {
namespace {

// The attributes a replacement takes over; the archive bit is set, as on any
// file written.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_ARCHIVE;

// The longest name the system takes, with the \\?\ prefix.
constexpr std::size_t kLongestName = 32768;

// The file the handle's name finally names, "" when the system won't say
// (some network and virtual file systems).
std::wstring FinalName(HANDLE handle) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, name.data(),
                                                   static_cast<DWORD>(name.size()),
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

// A file the user may not write, with the reason that holds.
[[noreturn]] void RefuseWriting(const std::string& path, DWORD code) {
  const char* why = nullptr;
  switch (code) {
    case ERROR_ACCESS_DENIED: why = "its permissions don't let you write it"; break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: why = "another program has it open"; break;
    case ERROR_WRITE_PROTECT: why = "the disk is write-protected"; break;
    default: FailSystem("open", path, code, true);
  }
  throw FileError(kErrorAccessDenied,
                  "cannot write " + path + ": " + why + ": " + SystemMessage(code));
}

// Room for size bytes taken without changing the file's length, so that a
// full disk fails before the first old byte is overwritten. Where the file
// system takes no reserve the free space decides. 0, or the error.
DWORD Reserve(HANDLE file, const std::wstring& dir, LONGLONG oldSize, LONGLONG size) {
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = size;
  if (SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) {
    return 0;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ||
      code == kErrorDiskQuotaExceeded) {
    return code;
  }
  ULARGE_INTEGER available{};
  if (GetDiskFreeSpaceExW(dir.c_str(), &available, nullptr, nullptr) &&
      available.QuadPart < static_cast<ULONGLONG>(size - oldSize)) {
    return ERROR_DISK_FULL;
  }
  return 0;
}

std::wstring DirectoryPart(const std::wstring& name) {
  const auto separator = name.find_last_of(L"\\/");
  return separator == std::wstring::npos ? L".\\" : name.substr(0, separator + 1);
}

// Rewrites the open file in place up to its last byte and the cut to their
// length; gives its descriptor, to be flushed by the write's finish.
int RewriteInPlace(const std::string& path, const std::wstring& target, FileHandle file,
                   std::string_view bytes, FileWriter& writer) {
  LARGE_INTEGER oldSize{};
  if (!GetFileSizeEx(file.Get(), &oldSize)) FailSystem("open", path, GetLastError(), true);
  const auto size = static_cast<LONGLONG>(bytes.size());
  if (size > oldSize.QuadPart) {
    if (DWORD code = Reserve(file.Get(), DirectoryPart(target), oldSize.QuadPart, size)) {
      FailSystem("write", path, code, true);
    }
  }
  const int fd = DescriptorOf(std::move(file));
  if (fd < 0) FailSystem("open", path, ERROR_TOO_MANY_OPEN_FILES, true);
  struct Closer {
    int fd;
    bool keep = false;
    ~Closer() {
      if (!keep) _close(fd);
    }
  } closer{fd};
  const LARGE_INTEGER start{};
  if (!SetFilePointerEx(HandleOf(fd), start, nullptr, FILE_BEGIN)) {
    FailSystem("write", path, GetLastError(), true);
  }
  std::size_t written;
  if (int error = WriteThrough(writer, path, fd, bytes, &written)) {
    FailWriter("write", path, error, written > 0);
  }
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  if (!SetFileInformationByHandle(HandleOf(fd), FileEndOfFileInfo, &end, sizeof end)) {
    FailDamaging(path, GetLastError());
  }
  closer.keep = true;
  return fd;
}

// Every byte of a file of the program's own making, for a replacement that
// has to go in place after all.
bool ReadBack(const std::wstring& name, std::string& bytes) {
  FileHandle file = OpenExisting(name, GENERIC_READ);
  LARGE_INTEGER size{};
  if (!file.Valid() || !GetFileSizeEx(file.Get(), &size)) return false;
  bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t used = 0;
  while (used < bytes.size()) {
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - used, 1u << 30));
    if (!ReadFile(file.Get(), bytes.data() + used, want, &got, nullptr) || got == 0) return false;
    used += got;
  }
  return true;
}

// The owner of a file, which a new file standing in for it must have too.
class Owner {
 public:
  explicit Owner(HANDLE file) {
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid_, nullptr, nullptr,
                        nullptr, &descriptor_) != ERROR_SUCCESS) {
      sid_ = nullptr;
    }
  }
  ~Owner() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  PSID Sid() const { return sid_; }

 private:
  PSID sid_ = nullptr;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// Gives the new file the original's owner: false when either can't be read
// or the system won't let this user give a file away.
bool TakeOwner(HANDLE original, HANDLE made) {
  const Owner wanted(original);
  const Owner has(made);
  if (wanted.Sid() == nullptr || has.Sid() == nullptr) return false;
  if (EqualSid(wanted.Sid(), has.Sid())) return true;
  return SetSecurityInfo(made, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, wanted.Sid(), nullptr,
                         nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace

UnfinishedWrite::UnfinishedWrite(UnfinishedWrite&& other) noexcept
    : way_(other.way_),
      durability_(other.durability_),
      writer_(other.writer_),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, std::string())),
      fd_(std::exchange(other.fd_, -1)) {}

UnfinishedWrite::~UnfinishedWrite() {
  // The new file is marked to go when it closes; by name as well, should the
  // mark have been refused.
  if (fd_ >= 0) _close(fd_);
  std::wstring temp;
  if (!temp_.empty() && WideFromUtf8(temp_, temp)) DeleteFileW(temp.c_str());
}

void UnfinishedWrite::Finish() {
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return;
  if (way_ == WriteWay::kRewrittenInPlace) {
    if (int error = SyncThrough(*writer_, path_, fd)) {
      _close(fd);
      FailWriter("write", path_, error, true);
    }
    _close(fd);
    return;
  }
  std::wstring target;
  std::wstring temp;
  WideFromUtf8(target_, target);
  WideFromUtf8(temp_, temp);
  if (int error = SyncThrough(*writer_, path_, fd)) {
    _close(fd);
    FailWriter("write", path_, error);
  }
  // The original's attributes, and the mark that would remove the new file
  // at its close taken off: from here on it is removed by name.
  const DWORD existing = GetFileAttributesW(target.c_str());
  const bool isNew = existing == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND;
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = ((isNew ? 0 : existing) & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
  if (!SetFileInformationByHandle(HandleOf(fd), FileBasicInfo, &basic, sizeof basic) ||
      !RemoveOnClose(HandleOf(fd), false)) {
    const DWORD code = GetLastError();
    _close(fd);
    FailSystem("create", path_, code, true);
  }
  _close(fd);
  const DWORD moveFlags = durability_ == Durability::kDurable ? MOVEFILE_WRITE_THROUGH : 0;
  if (isNew) {
    if (!MoveFileExW(temp.c_str(), target.c_str(), moveFlags)) {
      FailSystem("create", path_, GetLastError(), true);
    }
    temp_.clear();
    return;
  }
  if (ReplaceFileW(target.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr)) {
    temp_.clear();
    return;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The original has gone from its name, which the new file then failed
    // to take: it takes it now, or the file is lost and the report says so.
    if (MoveFileExW(temp.c_str(), target.c_str(), moveFlags)) {
      temp_.clear();
      return;
    }
    FailDamaging(path_, GetLastError());
  }
  // The original stands as it was (permissions or attributes that couldn't
  // be merged, another program's handle, a replace the file system doesn't
  // do): it is rewritten in place, which keeps them all.
  std::string bytes;
  if (!ReadBack(temp, bytes)) FailSystem("create", path_, code, true);
  DeleteFileW(temp.c_str());
  temp_.clear();
  FileHandle file = OpenExisting(target, GENERIC_READ | GENERIC_WRITE);
  if (!file.Valid()) RefuseWriting(path_, GetLastError());
  way_ = WriteWay::kRewrittenInPlace;
  fd_ = RewriteInPlace(path_, target, std::move(file), bytes, *writer_);
  Finish();
}

UnfinishedWrite StartWholeFileWrite(const std::string& path, std::string_view bytes,
                                    Durability durability, FileWriter& writer) {
  std::wstring name;
  if (DWORD code = SystemPath(path, name)) FailSystem("open", path, code, true);
  if (NamesDevice(name)) {
    throw FileError(kErrorAccessDenied, "cannot write " + path + ": it is a device, not a file");
  }
  UnfinishedWrite write(WriteWay::kReplaced, path, durability, writer);

  // The file as it stands, through any links: only "not there" makes a new
  // file; any other failure to look fails the write.
  FileHandle probe = OpenExisting(name, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  std::wstring target = name;
  FileHandle writable;
  bool inPlace = false;
  if (!probe.Valid()) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) FailSystem("open", path, code, true);
  } else {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(probe.Get(), &info)) {
      FailSystem("open", path, GetLastError(), true);
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      throw FileError(kErrorAccessDenied, "cannot create " + path + ": it is a directory");
    }
    if (GetFileType(probe.Get()) != FILE_TYPE_DISK) {
      throw FileError(kErrorAccessDenied, "cannot write " + path + ": it is a device, not a file");
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      throw FileError(kErrorAccessDenied, "cannot write " + path + ": the file is read-only");
    }
    // Where the system won't say (Wine, for a long name), a name that is no
    // link itself is as good: links on the way to it stay as they are.
    std::wstring final = FinalName(probe.Get());
    const DWORD named = GetFileAttributesW(name.c_str());
    if (final.empty() && named != INVALID_FILE_ATTRIBUTES &&
        !(named & FILE_ATTRIBUTE_REPARSE_POINT)) {
      final = name;
    }
    if (!final.empty()) target = final;
    writable = OpenExisting(target, GENERIC_READ | GENERIC_WRITE);
    if (!writable.Valid()) RefuseWriting(path, GetLastError());
    // A replacement takes the original's name from it, which needs the
    // right to delete it.
    inPlace = final.empty() || info.nNumberOfLinks > 1 ||
              !OpenExisting(target, DELETE, FILE_FLAG_BACKUP_SEMANTICS).Valid();
  }
  write.target_ = Utf8FromWide(target);
  const bool exists = writable.Valid();

  FileHandle made;
  std::wstring temp;
  const std::wstring dir = DirectoryPart(target);
  const std::wstring base = target.substr(dir.size());
  while (!inPlace && !made.Valid()) {
    temp = TemporaryName(dir, base);
    made = FileHandle(CreateFileW(temp.c_str(),
                                  GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL |
                                      WRITE_OWNER,
                                  0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (made.Valid()) break;
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS) continue;
    // A directory that won't take a new file: the file goes in place.
    if (exists && code == ERROR_ACCESS_DENIED) {
      inPlace = true;
      break;
    }
    FailSystem("create", path, code, true);
  }
  if (!inPlace) {
    // From here on the new file goes again if anything fails, however the
    // program ends.
    RemoveOnClose(made.Get(), true);
    write.temp_ = Utf8FromWide(temp);
    if (exists && !TakeOwner(writable.Get(), made.Get())) {
      // Not allowed to give the file away: only the original keeps its
      // owner.
      made.Close();
      DeleteFileW(temp.c_str());
      write.temp_.clear();
      inPlace = true;
    }
  }
  if (inPlace) {
    write.way_ = WriteWay::kRewrittenInPlace;
    write.fd_ = RewriteInPlace(path, target, std::move(writable), bytes, writer);
    return write;
  }
  writable.Close();
  write.fd_ = DescriptorOf(std::move(made));
  if (write.fd_ < 0) FailSystem("create", path, ERROR_TOO_MANY_OPEN_FILES, true);
  std::size_t written;
  if (int error = WriteThrough(writer, path, write.fd_, bytes, &written)) {
    FailWriter("write", path, error);
  }
  return write;
}

WriteWay WriteWholeFile(const std::string& path, std::string_view bytes, Durability durability,
                        FileWriter& writer) {
  UnfinishedWrite write = StartWholeFileWrite(path, bytes, durability, writer);
  write.Finish();
  return write.Way();
}

}  // namespace nimbrel
