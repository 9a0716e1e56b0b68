// What the Windows file services share: a handle that closes itself, the
// opens and names every way of writing uses, the writer's fault seam, the
// reports of a failed call, and the writer's loop.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text_file.h"

namespace nimbrel {

class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(FileHandle&& other) noexcept : handle_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.Release();
    }
    return *this;
  }
  ~FileHandle() { Close(); }

  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Get() const { return handle_; }
  HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void Close() {
    if (Valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Opens an existing file, sharing it with every other opener as a POSIX
// open does. Invalid on failure, GetLastError() telling why.
FileHandle OpenExisting(const std::wstring& name, DWORD access, DWORD flags = 0);
// The same, sharing nothing: it fails with ERROR_SHARING_VIOLATION while
// any other handle has the file open for its data or its deletion.
FileHandle OpenUnshared(const std::wstring& name, DWORD access, DWORD flags = 0);

// The file the handle's name finally names, through links and junctions,
// as a \\?\ name; "" when the system won't say (some network and virtual
// file systems, Wine for a long name).
std::wstring FinalName(HANDLE handle);
// A whole name's directory with its closing separator, and its last part.
std::wstring DirectoryPart(const std::wstring& name);
std::wstring LastPart(const std::wstring& name);

// The C runtime's descriptor for handle, which FileWriter takes: it owns the
// handle from then on (closed with _close). -1 when the runtime is out of
// descriptors, the handle closed.
int DescriptorOf(FileHandle handle);
HANDLE HandleOf(int fd);

// Marks an open file to be removed when its last handle closes, or takes
// the mark off again: what keeps a temporary file from outliving the program
// however it ends, up to the moment it takes its name.
bool RemoveOnClose(HANDLE handle, bool remove);

// A name for a temporary file in dir (which ends in a separator) beside
// the file named base: hidden by its leading dot's habit and its attribute,
// different at every call.
std::wstring TemporaryName(const std::wstring& dir, const std::wstring& base);

// A FileWriter that a test gives this too can fail a call with Windows' own
// code, where no errno says what the system would (ReplaceFileW's 1176 and
// 1177), and stand in for an end the program has been told of (a test
// process has no console to take the control events from).
class SystemFaults {
 public:
  virtual ~SystemFaults() = default;
  // The code the named call is to fail with, 0 to let it be made.
  virtual unsigned long SystemFault(const std::string& path, std::string_view call) = 0;
  // An end number, as EndPending gives, 0 for none.
  virtual int PendingEnd() { return 0; }
};

// Asks writer whether the named call is to fail (FileWriter::Fault, and
// SystemFaults where the writer has it): true when it may be made, else
// false with GetLastError() set to the fault's code (for an errno, the
// system's nearest code).
bool MayCall(FileWriter& writer, const std::string& path, std::string_view call);

// The end the program has been told of and not yet acted on (the console's
// control events, noted by the backend), 0 for none: a wait in a write
// gives way to it.
int EndPending(FileWriter& writer);

// Removes a temporary file of a write that failed: "" when it is gone, else
// what the report adds about it.
std::string RemoveTemporary(FileWriter& writer, const std::string& path, const std::wstring& temp);

// The file's identity from an open handle: volume serial number and file
// index, size, last-write and change times, and its read-only attribute
// as its bits. false when the system won't say.
bool IdentityOfHandle(HANDLE file, FileIdentity& identity);

// The change check (change_check.cpp). Whether the open file (opened to
// read) begins with the bytes loaded, read back from its start: 0 with
// *same set, or the code of a failed read.
DWORD ReadsAsLoaded(FileWriter& writer, const std::string& path, HANDLE file,
                    const FileIdentity& loaded, bool* same);
// Looks at the file name names again to compare it with the file loaded
// (FileIdentity::MayBe, then its bytes read back): 0 with *still set, or the
// code of a failed look-up, open or read (ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND: it is gone). Its opens share everything, as every
// open here does: one fails with ERROR_SHARING_VIOLATION only while another
// program holds the file shut.
DWORD LookAgain(FileWriter& writer, const std::string& path, const std::wstring& name,
                const FileIdentity& loaded, bool* still);

// "cannot WHAT PATH: the system's message", numbered as the PC did.
[[noreturn]] void FailSystem(const char* what, const std::string& path, DWORD code, bool writing);
// "cannot write PATH: reason; PATH may be left incomplete": a failure
// after the first byte of an in-place rewrite.
[[noreturn]] void FailDamaging(const std::string& path, DWORD code);
// The same for the failure of a FileWriter call with errno error: the
// system's writer's own code when it was that writer, else errno's.
// damaged adds that the file may be left incomplete.
[[noreturn]] void FailWriter(const char* what, const std::string& path, int error,
                             bool damaged = false);

// failure with what the failed write left behind added to its report
// ("" when nothing was).
FileError WithLeftover(const FileError& failure, const std::string& left);

// Writes all of bytes through writer: 0, or the errno of the failure with
// *written telling how many went out before it.
int WriteThrough(FileWriter& writer, const std::string& path, int fd, std::string_view bytes,
                 std::size_t* written);
// writer.Sync: 0, or the errno of the failure.
int SyncThrough(FileWriter& writer, const std::string& path, int fd);

}  // namespace nimbrel
