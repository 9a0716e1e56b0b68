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
//    be given (or can't be read), one the user may write but not delete
//    (which a replacement needs), and one whose final name the system won't
//    give: never a new file with less than the old one had. Room is
//    reserved first, and before the first new byte goes over an old one the
//    caller's KeepCopy has put the bytes somewhere safe.
// A replacement that fails at its last step (ReplaceFileW refuses to merge
// or to rename) leaves the original as it was: the write fails with the
// reason, the new file removed.
//
// The program's own file (StartOwnFileWrite, LANGUAGE.BAK) is never written
// through a link and never in place: a new file takes the name itself.
// windows.h first: the other system headers build on it.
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

// A name's directory with its closing separator (".\\" when it has none),
// and its last part.
std::wstring DirectoryPart(const std::wstring& name) {
  const auto separator = name.find_last_of(L"\\/");
  return separator == std::wstring::npos ? L".\\" : name.substr(0, separator + 1);
}

std::wstring LastPart(const std::wstring& name) {
  const auto separator = name.find_last_of(L"\\/");
  return separator == std::wstring::npos ? name : name.substr(separator + 1);
}

// Rewrites the open file in place up to its last byte and the cut to their
// length; gives its descriptor, to be flushed by the write's finish.
int RewriteInPlace(const std::string& path, const std::wstring& target, FileHandle file,
                   std::string_view bytes, FileWriter& writer, const KeepCopy& keepCopy,
                   const FileIdentity* loaded) {
  // The file opened must still be the one loaded, before anything of it
  // is touched.
  if (loaded != nullptr) {
    FileIdentity now;
    if (!IdentityOfHandle(file.Get(), now) || !(now == *loaded)) {
      throw FileChangedUnderWrite(path + " is no longer the file loaded");
    }
  }
  LARGE_INTEGER oldSize{};
  if (!GetFileSizeEx(file.Get(), &oldSize)) FailSystem("look up", path, GetLastError(), true);
  const auto size = static_cast<LONGLONG>(bytes.size());
  if (size > oldSize.QuadPart) {
    DWORD code = MayCall(writer, path, "reserve") ? 0 : GetLastError();
    if (code == 0) code = Reserve(file.Get(), DirectoryPart(target), oldSize.QuadPart, size);
    if (code != 0) FailSystem("write", path, code, true);
  }
  if (keepCopy) keepCopy(bytes);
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
    // Nothing went down: the file must still be its old length (a reserve
    // never changes it), or it is no longer what it was.
    LARGE_INTEGER now{};
    const bool whole =
        written == 0 && GetFileSizeEx(HandleOf(fd), &now) && now.QuadPart == oldSize.QuadPart;
    FailWriter("write", path, error, !whole);
  }
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  if (!SetFileInformationByHandle(HandleOf(fd), FileEndOfFileInfo, &end, sizeof end)) {
    FailDamaging(path, GetLastError());
  }
  closer.keep = true;
  return fd;
}

// name made absolute, "\\?\" names and all; name itself when the system
// won't say.
std::wstring FullName(const std::wstring& name) {
  std::wstring full(name.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return name;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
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

std::string UnfinishedWrite::Abandon() {
  // The new file is marked to go when it closes; by name as well, should the
  // mark have been refused.
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0) _close(fd);
  std::wstring temp;
  if (!WideFromUtf8(std::exchange(temp_, std::string()), temp)) return "";
  return RemoveTemporary(*writer_, path_, temp);
}

namespace {

// Whether a new file must take the name with a plain rename: the name is a
// link (the program's own file replaces the link itself) or one of several
// names of a file (the others keep the old file). ReplaceFileW would go
// through the link, or merge with the shared file.
bool TakesNameByRename(const std::wstring& target) {
  const FileHandle file = OpenExisting(target, FILE_READ_ATTRIBUTES,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  BY_HANDLE_FILE_INFORMATION info;
  return file.Valid() && GetFileInformationByHandle(file.Get(), &info) &&
         ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks > 1);
}

[[noreturn]] void FailLeaving(const char* what, const std::string& path, DWORD code,
                              const std::string& left) {
  try {
    FailSystem(what, path, code, true);
  } catch (FileError& failure) {
    if (left.empty()) throw;
    throw FileError(failure.code, std::string(failure.what()) + "; " + left);
  }
}

}  // namespace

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
    temp_.clear();
    FailWriter("write", path_, error);
  }
  // The name must still hold the file loaded, as late as can be; the new
  // file, still marked, goes at its close. A look-up that fails for another
  // reason than "not there" fails the save.
  if (checkLoaded_) {
    const FileHandle now = OpenExisting(target, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    const DWORD code = now.Valid() ? 0 : GetLastError();
    FileIdentity identity;
    if (code != 0 && code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      _close(fd);
      FailLeaving("look up", path_, code, Abandon());
    }
    if (code == 0 && !IdentityOfHandle(now.Get(), identity)) {
      const DWORD failed = GetLastError();
      _close(fd);
      FailLeaving("look up", path_, failed, Abandon());
    }
    if (code != 0 || !(identity == loaded_)) {
      _close(fd);
      FileChangedUnderWrite changed(path_ + " is no longer the file loaded");
      changed.left.Add(Abandon());
      throw changed;
    }
  }
  // The original's attributes, and the mark that would remove the new file
  // at its close taken off: from here on it is removed by name.
  const DWORD existing = GetFileAttributesW(target.c_str());
  const bool isNew = existing == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND;
  const bool byRename = isNew || TakesNameByRename(target);
  FILE_BASIC_INFO basic{};
  basic.FileAttributes =
      ((byRename || existing == INVALID_FILE_ATTRIBUTES ? 0 : existing) & kKeptAttributes) |
      FILE_ATTRIBUTE_ARCHIVE;
  if (!SetFileInformationByHandle(HandleOf(fd), FileBasicInfo, &basic, sizeof basic) ||
      !RemoveOnClose(HandleOf(fd), false)) {
    const DWORD code = GetLastError();
    _close(fd);
    FailLeaving("create", path_, code, Abandon());
  }
  _close(fd);
  DWORD flags = byRename && !isNew ? MOVEFILE_REPLACE_EXISTING : 0;
  if (durability_ == Durability::kDurable) flags |= MOVEFILE_WRITE_THROUGH;
  if (byRename) {
    if (!MayCall(*writer_, path_, "MoveFileExW") ||
        !MoveFileExW(temp.c_str(), target.c_str(), flags)) {
      const DWORD code = GetLastError();
      FailLeaving("create", path_, code, Abandon());
    }
    temp_.clear();
    return;
  }
  if (MayCall(*writer_, path_, "ReplaceFileW") &&
      ReplaceFileW(target.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr)) {
    temp_.clear();
    return;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The original has gone from its name, which the new file then failed
    // to take: it takes it now, or the file is lost and the report says so.
    if (MoveFileExW(temp.c_str(), target.c_str(), flags)) {
      temp_.clear();
      return;
    }
    FailDamaging(path_, GetLastError());
  }
  // The original stands as it was: permissions or attributes that couldn't
  // be merged, another program's handle, a file system that doesn't replace.
  FailLeaving("create", path_, code, Abandon());
}

// The steps shared by a whole-file write and the program's own file's.
UnfinishedWrite StartWrite(const std::string& path, std::string_view bytes, Durability durability,
                           FileWriter& writer, const KeepCopy* keepCopy, const FileIdentity* loaded,
                           bool ownFile) {
  std::wstring name;
  if (DWORD code = SystemPath(path, name)) FailSystem("open", path, code, true);
  if (NamesDevice(name)) {
    throw FileError(kErrorAccessDenied, "cannot write " + path + ": it is a device, not a file");
  }
  UnfinishedWrite write(WriteWay::kReplaced, path, durability, writer);

  // The file as it stands, through any links (the program's own file: the
  // name itself). Only "not there" makes a new file; any other failure to
  // look fails the write.
  const DWORD probeFlags =
      FILE_FLAG_BACKUP_SEMANTICS | (ownFile ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  FileHandle probe = MayCall(writer, path, "GetFileInformationByHandle")
                         ? OpenExisting(name, FILE_READ_ATTRIBUTES, probeFlags)
                         : FileHandle();
  // Made whole against the current directory: ReplaceFileW (Wine's at
  // least) wants a directory in the names it is given.
  std::wstring target = FullName(name);
  FileHandle writable;
  bool exists = false;
  bool inPlace = false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!probe.Valid() || !GetFileInformationByHandle(probe.Get(), &info)) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) FailSystem("look up", path, code, true);
  } else {
    exists = true;
    const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link) {
      throw FileError(kErrorAccessDenied, "cannot create " + path + ": it is a directory");
    }
    if (!link && GetFileType(probe.Get()) != FILE_TYPE_DISK) {
      throw FileError(kErrorAccessDenied, "cannot write " + path + ": it is a device, not a file");
    }
    if (!link && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
      throw FileError(kErrorAccessDenied, "cannot write " + path + ": the file is read-only");
    }
    if (!ownFile) {
      // Where the system won't say (Wine, for a long name), a name that is
      // no link itself is as good: links on the way to it stay as they are.
      std::wstring final = FinalName(probe.Get());
      const DWORD named = GetFileAttributesW(name.c_str());
      if (final.empty() && named != INVALID_FILE_ATTRIBUTES &&
          !(named & FILE_ATTRIBUTE_REPARSE_POINT)) {
        final = name;
      }
      if (!final.empty()) target = final;
      // A replacement takes the original's name from it, which needs the
      // right to delete it.
      inPlace = final.empty() || info.nNumberOfLinks > 1 ||
                !OpenExisting(target, DELETE, FILE_FLAG_BACKUP_SEMANTICS).Valid();
    }
    if (!link) {
      writable = OpenExisting(target, GENERIC_READ | GENERIC_WRITE);
      if (!writable.Valid()) RefuseWriting(path, GetLastError());
    }
  }
  write.target_ = Utf8FromWide(target);
  if (loaded != nullptr) {
    write.checkLoaded_ = true;
    write.loaded_ = *loaded;
  }

  FileHandle made;
  std::wstring temp;
  const std::wstring dir = DirectoryPart(target);
  const std::wstring base = LastPart(target);
  while (!inPlace && !made.Valid()) {
    temp = TemporaryName(dir, base);
    if (MayCall(writer, path, "CreateFileW")) {
      made = FileHandle(CreateFileW(
          temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_OWNER, 0,
          nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    }
    if (made.Valid()) break;
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS) continue;
    // A directory that won't take a new file: the file goes in place.
    if (!ownFile && exists && code == ERROR_ACCESS_DENIED) {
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
    // Not allowed to give the file away (or its owner can't be read): only
    // the original keeps its owner. The program's own file is the user's.
    if (!ownFile && exists &&
        (!MayCall(writer, path, "SetSecurityInfo") || !TakeOwner(writable.Get(), made.Get()))) {
      made.Close();
      if (const std::string left = write.Abandon(); !left.empty()) {
        throw FileError(kErrorDiskWrite, "cannot write " + path + ": " + left);
      }
      inPlace = true;
    }
  }
  if (inPlace) {
    write.way_ = WriteWay::kRewrittenInPlace;
    write.fd_ = RewriteInPlace(path, target, std::move(writable), bytes, writer, *keepCopy, loaded);
    return write;
  }
  writable.Close();
  write.fd_ = DescriptorOf(std::move(made));
  if (write.fd_ < 0) FailSystem("create", path, ERROR_TOO_MANY_OPEN_FILES, true);
  std::size_t written;
  if (int error = WriteThrough(writer, path, write.fd_, bytes, &written)) {
    const std::string left = write.Abandon();
    try {
      FailWriter("write", path, error);
    } catch (FileError& failure) {
      if (left.empty()) throw;
      throw FileError(failure.code, std::string(failure.what()) + "; " + left);
    }
  }
  return write;
}

UnfinishedWrite StartWholeFileWrite(const std::string& path, std::string_view bytes,
                                    Durability durability, FileWriter& writer,
                                    const KeepCopy& keepCopy, const FileIdentity* loaded) {
  return StartWrite(path, bytes, durability, writer, &keepCopy, loaded, false);
}

UnfinishedWrite StartOwnFileWrite(const std::string& path, std::string_view bytes,
                                  Durability durability, FileWriter& writer) {
  return StartWrite(path, bytes, durability, writer, nullptr, nullptr, true);
}

}  // namespace nimbrel
