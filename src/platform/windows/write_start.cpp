// The start of a whole-file write on Windows, by the rule of text_file.h as
// Windows has it. The rules are decided once, into a WritePolicy; the file
// is looked at, and the way it goes decided:
// 1. Refused with error 5 before anything is written: a file with the
//    read-only attribute (whatever its permissions say), one the user may
//    not write by its permissions, one another program holds shut, one on a
//    write-protected disk; a directory or a device; and a name with a stream
//    part (a colon after the drive's), which names no file of its own.
// 2. Replaced (replace.cpp): the bytes go to a new file beside the one the
//    name finally names (through symbolic links and junctions, so a link
//    stays a link), which takes its place with ReplaceFileW.
// 3. Rewritten in place (in_place.cpp): a file with more than one hard
//    link, one another program has open (even one that lets others delete
//    it: a replacement could leave it pending deletion, its name lost), one
//    the user may write but not delete (which a replacement needs), one in a
//    directory that won't take a new file, one whose owner a new file can't
//    be given (or can't be read), and one whose final name the system won't
//    give: never a new file with less than the old one had.
// The program's own file (LANGUAGE.BAK, the policy StartOwnFileWrite gives)
// is never written through a link and never in place: a new file takes the
// name itself, whatever the name was (a link, or one of several names of a
// file, is replaced by a plain rename and the file it led to keeps what it
// had), and is the user's, with the usual permissions; a directory that
// won't take it fails the write.
#include <windows.h>

#include <io.h>

#include <utility>

#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/write_steps.h"

namespace nimbrel {
namespace {

// The name to write, or the refusal of what is no file.
std::wstring NameToWrite(const std::string& path) {
  std::wstring name;
  if (DWORD code = SystemPath(path, name)) FailSystem("open", path, code, true);
  if (NamesDevice(name)) {
    throw FileError(kErrorAccessDenied, "cannot write " + path + ": it is a device, not a file");
  }
  if (NamesStream(name)) {
    throw FileError(kErrorAccessDenied, "cannot write " + path +
                                            ": it names a stream of a file (a colon after the "
                                            "drive), not a file");
  }
  return name;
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

// Refuses what is no file to write over; says whether the name is a link
// (seen only where links are not followed).
bool RefuseNoFile(const std::string& path, HANDLE probe, const BY_HANDLE_FILE_INFORMATION& info) {
  const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (link) return true;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    throw FileError(kErrorAccessDenied, "cannot create " + path + ": it is a directory");
  }
  if (GetFileType(probe) != FILE_TYPE_DISK) {
    throw FileError(kErrorAccessDenied, "cannot write " + path + ": it is a device, not a file");
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    throw FileError(kErrorAccessDenied, "cannot write " + path + ": the file is read-only");
  }
  return false;
}

// Why a new file can't stand in for the file the probe has open, nullptr
// when one can; target becomes the file's final name where the system
// gives it.
const char* InPlaceReason(HANDLE probe, const BY_HANDLE_FILE_INFORMATION& info,
                          const std::wstring& name, std::wstring& target) {
  // Where the system won't say (Wine, for a long name), a name that is no
  // link itself is as good: links on the way to it stay as they are.
  std::wstring final = FinalName(probe);
  const DWORD named = GetFileAttributesW(name.c_str());
  if (final.empty() && named != INVALID_FILE_ATTRIBUTES &&
      !(named & FILE_ATTRIBUTE_REPARSE_POINT)) {
    final = target;
  }
  if (final.empty()) return "the system won't say which file it is";
  target = final;
  if (info.nNumberOfLinks > 1) return "it has more than one name";
  // An open that shares nothing fails while any other handle has the file
  // open, even one that lets others delete it; a replacement takes the
  // original's name from it, which needs the right to delete it too.
  const FileHandle alone = OpenUnshared(target, DELETE, FILE_FLAG_BACKUP_SEMANTICS);
  if (alone.Valid()) return nullptr;
  return GetLastError() == ERROR_SHARING_VIOLATION ? "another program has it open"
                                                   : "you may not delete it";
}

// The file at the name as it stands, through any links where the policy
// follows them (else the name itself). Only "not there" makes a new file;
// any other failure to look fails the write.
Standing LookAt(const std::string& path, const std::wstring& name, const WritePolicy& policy,
                FileWriter& writer) {
  Standing standing;
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (policy.followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  FileHandle probe = MayCall(writer, path, "GetFileInformationByHandle")
                         ? OpenExisting(name, FILE_READ_ATTRIBUTES, flags)
                         : FileHandle();
  BY_HANDLE_FILE_INFORMATION info{};
  const bool found = probe.Valid() && GetFileInformationByHandle(probe.Get(), &info);
  const DWORD code = found ? 0 : GetLastError();
  // Made whole against the current directory: ReplaceFileW (Wine's at
  // least) wants a directory in the names it is given.
  standing.target = LongForm(WholeName(name));
  if (standing.target.empty()) standing.target = name;
  if (!found) {
    if (code != ERROR_FILE_NOT_FOUND) FailSystem("look up", path, code, true);
    return standing;
  }
  standing.exists = true;
  const bool link = RefuseNoFile(path, probe.Get(), info);
  if (policy.mayGoInPlace) {
    standing.inPlaceBecause = InPlaceReason(probe.Get(), info, name, standing.target);
  }
  if (!link) {
    standing.writable = OpenExisting(standing.target, GENERIC_READ | GENERIC_WRITE);
    if (!standing.writable.Valid()) RefuseWriting(path, GetLastError());
  }
  return standing;
}

}  // namespace

// Every whole-file write, the program's own file's included: the file
// looked at, then the way it goes.
UnfinishedWrite WriteSteps::Start(const std::string& path, std::string_view bytes,
                                  const WritePolicy& policy, FileWriter& writer) {
  Standing standing = LookAt(path, NameToWrite(path), policy, writer);
  UnfinishedWrite write(WriteWay::kReplaced, path, policy.durability, writer);
  write.target_ = Utf8FromWide(standing.target);
  if (policy.loaded != nullptr) {
    write.checkLoaded_ = true;
    write.loaded_ = *policy.loaded;
  }
  std::wstring temp;
  FileHandle made;
  if (standing.inPlaceBecause == nullptr) {
    made = MakeReplacement(path, standing, policy, writer, temp);
  }
  if (!made.Valid()) {
    write.way_ = WriteWay::kRewrittenInPlace;
    write.fd_ = RewriteInPlace(path, standing, bytes, policy, writer);
    return write;
  }
  write.temp_ = Utf8FromWide(temp);
  standing.writable.Close();
  write.fd_ = DescriptorOf(std::move(made));
  if (write.fd_ < 0) FailSystem("create", path, ERROR_TOO_MANY_OPEN_FILES, true);
  if (policy.made) policy.made();
  std::size_t written;
  if (int error = WriteThrough(writer, path, write.fd_, bytes, &written)) {
    try {
      FailWriter("write", path, error);
    } catch (const FileError& failure) {
      throw WithLeftover(failure, write.Abandon());
    }
  }
  return write;
}

std::string UnfinishedWrite::Abandon() {
  // The new file is marked to go when it closes; by name as well, should the
  // mark have been refused or taken off.
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0) _close(fd);
  std::wstring temp;
  if (!WideFromUtf8(std::exchange(temp_, std::string()), temp)) return "";
  return RemoveTemporary(*writer_, path_, temp);
}

void UnfinishedWrite::Finish() {
  if (fd_ < 0) return;
  if (way_ == WriteWay::kRewrittenInPlace) {
    WriteSteps::FinishInPlace(*this);
  } else {
    WriteSteps::FinishReplacement(*this);
  }
}

UnfinishedWrite StartWrite(const std::string& path, std::string_view bytes,
                           const WritePolicy& policy, FileWriter& writer) {
  return WriteSteps::Start(path, bytes, policy, writer);
}

}  // namespace nimbrel
