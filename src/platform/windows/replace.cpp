// A file replaced on Windows: the bytes go to a new hidden file beside the
// one the name finally names, given the original's owner and attributes,
// flushed, and put over it with ReplaceFileW, which keeps the original's
// permissions (its DACL), creation time, short name, alternate data
// streams, encryption and compression. A new file, a link and one of
// several names take the new file by a plain rename instead.
//
// Until the moment before it takes the name, the new file is marked to be
// removed by the system at its close, so no way the program ends leaves it
// behind; the mark comes off just before the last step, which needs the
// file closed. A sharing violation at that step (a virus scanner or an
// indexer looking at the new file) is waited out for about a second, unless
// the program is told to end meanwhile. A replacement that fails at its
// last step leaves the original as it was and the new file removed, but for
// ReplaceFileW's 1176 and 1177, after which the original may have lost its
// name: then the new file takes the name where it is free, or stays,
// complete, and the report names it.
#include <windows.h>

#include <aclapi.h>
#include <io.h>

#include <chrono>
#include <utility>

#include "platform/backend.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/write_steps.h"

namespace nimbrel {
namespace {

using Clock = std::chrono::steady_clock;

// The attributes a replacement takes over; the archive bit is set, as on any
// file written.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_ARCHIVE;

// How long a sharing violation at the last step is waited out, and how
// often it is tried meanwhile: a scanner or an indexer that opened the
// just-closed new file is done with it in far less.
constexpr auto kSharingWait = std::chrono::milliseconds(1000);
constexpr DWORD kSharingStepMs = 20;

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

[[noreturn]] void FailLeaving(const char* what, const std::string& path, DWORD code,
                              const std::string& left) {
  try {
    FailSystem(what, path, code, true);
  } catch (const FileError& failure) {
    throw WithLeftover(failure, left);
  }
}

// How the new file takes the name, looked at just before it does.
struct NameTaking {
  bool isNew = false;     // nothing has the name
  bool byRename = false;  // a plain rename, not ReplaceFileW
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
};

NameTaking HowTheNameIsTaken(const std::wstring& target) {
  NameTaking taking;
  const DWORD existing = GetFileAttributesW(target.c_str());
  taking.isNew = existing == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND;
  taking.byRename = taking.isNew || TakesNameByRename(target);
  if (!taking.byRename && existing != INVALID_FILE_ATTRIBUTES) {
    taking.attributes |= existing & kKeptAttributes;
  }
  return taking;
}

// 0 when the name still holds the file loaded, its bytes read back;
// ERROR_FILE_NOT_FOUND when it holds another or none; else the code of a
// look-up or read that failed.
DWORD StillLoaded(FileWriter& writer, const std::string& path, const std::wstring& target,
                  const FileIdentity& loaded) {
  bool still = false;
  const DWORD code = LookAgain(writer, path, target, loaded, &still);
  if (code == ERROR_PATH_NOT_FOUND) return ERROR_FILE_NOT_FOUND;
  if (code != 0) return code;
  return still ? 0 : ERROR_FILE_NOT_FOUND;
}

// One try at the last step: 0, or the system's code.
DWORD TakeNameOnce(const std::string& path, const std::wstring& temp, const std::wstring& target,
                   const NameTaking& taking, DWORD flags, FileWriter& writer) {
  if (taking.byRename) {
    if (taking.isNew) flags &= ~static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING);
    if (MayCall(writer, path, "MoveFileExW") && MoveFileExW(temp.c_str(), target.c_str(), flags)) {
      return 0;
    }
    return GetLastError();
  }
  if (MayCall(writer, path, "ReplaceFileW") &&
      ReplaceFileW(target.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr)) {
    return 0;
  }
  return GetLastError();
}

// Waits a moment before the next try, unless the program has been told to
// end: then it ends now, as at any other moment (the write dropped, the
// lines rescued).
void WaitOrEnd(FileWriter& writer) {
  if (const int end = EndPending(writer)) throw EndSignal{end};
  Sleep(kSharingStepMs);
  if (const int end = EndPending(writer)) throw EndSignal{end};
}

// The last step, a sharing violation waited out: 0, or the system's code.
// The wait gives way to an end unless the original may be gone from its
// name (mayEnd false), which the new file must take first.
DWORD TakeName(const std::string& path, const std::wstring& temp, const std::wstring& target,
               const NameTaking& taking, Durability durability, FileWriter& writer,
               bool mayEnd = true) {
  DWORD flags = MOVEFILE_REPLACE_EXISTING;
  if (durability == Durability::kDurable) flags |= MOVEFILE_WRITE_THROUGH;
  const Clock::time_point deadline = Clock::now() + kSharingWait;
  for (;;) {
    const DWORD code = TakeNameOnce(path, temp, target, taking, flags, writer);
    if (code != ERROR_SHARING_VIOLATION || Clock::now() >= deadline) return code;
    if (mayEnd) {
      WaitOrEnd(writer);
    } else {
      Sleep(kSharingStepMs);
    }
  }
}

// After ReplaceFileW's 1176 or 1177 the original may have gone from its
// name, which the new file failed to take: it takes it now (never over
// another file), or it stays, complete, and the report names it.
void RecoverName(const std::string& path, const std::wstring& temp, const std::wstring& target,
                 DWORD code, Durability durability, FileWriter& writer) {
  NameTaking rename;
  rename.byRename = true;
  rename.isNew = true;
  const DWORD moved = TakeName(path, temp, target, rename, durability, writer, false);
  if (moved == 0) return;
  LeftBehind left;
  left.damaged = path;
  left.Add("its new lines are whole in " + Utf8FromWide(temp));
  throw FileError::Leaving(PcErrorNumberForSystemError(code, true),
                           "cannot write " + path + ": " + SystemMessage(code), left);
}

}  // namespace

bool TakesNameByRename(const std::wstring& target) {
  const FileHandle file = OpenExisting(target, FILE_READ_ATTRIBUTES,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  BY_HANDLE_FILE_INFORMATION info;
  return file.Valid() && GetFileInformationByHandle(file.Get(), &info) &&
         ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks > 1);
}

FileHandle MakeReplacement(const std::string& path, Standing& standing, const WritePolicy& policy,
                           FileWriter& writer, std::wstring& temp) {
  const std::wstring dir = DirectoryPart(standing.target);
  const std::wstring base = LastPart(standing.target);
  FileHandle made;
  for (;;) {
    temp = TemporaryName(dir, base);
    if (MayCall(writer, path, "CreateFileW")) {
      made = FileHandle(CreateFileW(
          temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_OWNER, 0,
          nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    }
    if (made.Valid()) break;
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS) continue;
    if (policy.mayGoInPlace && standing.exists && code == ERROR_ACCESS_DENIED) {
      standing.inPlaceBecause = "its directory won't take a new file";
      return FileHandle();
    }
    FailSystem("create", path, code, true);
  }
  // From here on the new file goes again if anything fails, however the
  // program ends.
  RemoveOnClose(made.Get(), true);
  // Only where the write may go in place does it keep the owner: that is
  // where it goes when the owner can't be given.
  if (!policy.mayGoInPlace || !standing.exists) return made;
  if (MayCall(writer, path, "SetSecurityInfo") && TakeOwner(standing.writable.Get(), made.Get())) {
    return made;
  }
  // Not allowed to give the file away (or its owner can't be read): only
  // the original keeps its owner.
  made.Close();
  if (const std::string left = RemoveTemporary(writer, path, temp); !left.empty()) {
    throw FileError(kErrorDiskWrite, "cannot write " + path + ": " + left);
  }
  standing.inPlaceBecause = "a new file can't be given its owner";
  return FileHandle();
}

void WriteSteps::FinishReplacement(UnfinishedWrite& write) {
  const int fd = std::exchange(write.fd_, -1);
  const std::string& path = write.path_;
  FileWriter& writer = *write.writer_;
  std::wstring target;
  std::wstring temp;
  WideFromUtf8(write.target_, target);
  WideFromUtf8(write.temp_, temp);
  if (int error = SyncThrough(writer, path, fd)) {
    _close(fd);
    write.temp_.clear();  // gone with the mark
    FailWriter("write", path, error);
  }
  // The name must still hold the file loaded, as late as can be. A look-up
  // that fails for another reason than "not there" fails the save.
  if (const DWORD code = write.checkLoaded_ ? StillLoaded(writer, path, target, write.loaded_) : 0;
      code != 0) {
    _close(fd);
    if (code != ERROR_FILE_NOT_FOUND) FailLeaving("look up", path, code, write.Abandon());
    FileChangedUnderWrite changed(path + " is no longer the file loaded");
    changed.left.Add(write.Abandon());
    throw changed;
  }
  // The original's attributes, and the mark taken off: from here on the new
  // file is removed by name.
  const NameTaking taking = HowTheNameIsTaken(target);
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = taking.attributes;
  if (!SetFileInformationByHandle(HandleOf(fd), FileBasicInfo, &basic, sizeof basic) ||
      !RemoveOnClose(HandleOf(fd), false)) {
    const DWORD code = GetLastError();
    _close(fd);
    FailLeaving("create", path, code, write.Abandon());
  }
  _close(fd);
  const DWORD code = TakeName(path, temp, target, taking, write.durability_, writer);
  if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    write.temp_.clear();
    RecoverName(path, temp, target, code, write.durability_, writer);
    return;
  }
  // Else the original stands as it was: permissions or attributes that
  // couldn't be merged, another program's handle, a file system that
  // doesn't replace.
  if (code != 0) FailLeaving("create", path, code, write.Abandon());
  write.temp_.clear();
}

}  // namespace nimbrel
