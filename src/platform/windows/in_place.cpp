// A file rewritten in place on Windows, where no new file can stand in for
// it: room for the new length reserved first (where the file system takes
// no reserve the free space decides), so a full disk fails before the first
// old byte is overwritten; the policy's copy of the new bytes kept; then the
// bytes over the old ones from the start, the file cut to their length and
// flushed. A failure once the first byte is down says the file may be left
// incomplete (FileError's damaged).
#include <windows.h>

#include <io.h>

#include <utility>

#include "platform/windows/system_error.h"
#include "platform/windows/write_steps.h"

namespace nimbrel {
namespace {

// Room for size bytes taken without changing the file's length. 0, or the
// error.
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

// Every check before the first byte goes down: the file still the one
// loaded (its bytes read back through the handle that is to write it),
// room for a longer text. Gives the file's old size.
LONGLONG CheckBeforeWriting(const std::string& path, const Standing& standing, LONGLONG size,
                            const WritePolicy& policy, FileWriter& writer) {
  const HANDLE file = standing.writable.Get();
  if (policy.loaded != nullptr) {
    FileIdentity now;
    bool same = IdentityOfHandle(file, now) && now.MayBe(*policy.loaded);
    if (same && policy.loaded->textKnown) {
      if (const DWORD code = ReadsAsLoaded(writer, path, file, *policy.loaded, &same)) {
        FailSystem("read back", path, code, true);
      }
    }
    if (!same) throw FileChangedUnderWrite(path + " is no longer the file loaded");
  }
  LARGE_INTEGER oldSize{};
  if (!GetFileSizeEx(file, &oldSize)) FailSystem("look up", path, GetLastError(), true);
  if (size > oldSize.QuadPart) {
    DWORD code = MayCall(writer, path, "reserve") ? 0 : GetLastError();
    if (code == 0) code = Reserve(file, DirectoryPart(standing.target), oldSize.QuadPart, size);
    if (code != 0) FailSystem("write", path, code, true);
  }
  return oldSize.QuadPart;
}

// Closes the descriptor on the way out, unless it is handed on.
struct Closer {
  int fd;
  bool keep = false;
  ~Closer() {
    if (!keep) _close(fd);
  }
};

}  // namespace

int RewriteInPlace(const std::string& path, Standing& standing, std::string_view bytes,
                   const WritePolicy& policy, FileWriter& writer) {
  const auto size = static_cast<LONGLONG>(bytes.size());
  const LONGLONG oldSize = CheckBeforeWriting(path, standing, size, policy, writer);
  if (policy.keepCopy) policy.keepCopy(bytes);
  const int fd = DescriptorOf(std::move(standing.writable));
  if (fd < 0) FailSystem("open", path, ERROR_TOO_MANY_OPEN_FILES, true);
  Closer closer{fd};
  const LARGE_INTEGER start{};
  if (!SetFilePointerEx(HandleOf(fd), start, nullptr, FILE_BEGIN)) {
    FailSystem("write", path, GetLastError(), true);
  }
  std::size_t written;
  if (int error = WriteThrough(writer, path, fd, bytes, &written)) {
    // Nothing went down: the file must still be its old length (a reserve
    // never changes it), or it is no longer what it was.
    LARGE_INTEGER now{};
    const bool whole = written == 0 && GetFileSizeEx(HandleOf(fd), &now) && now.QuadPart == oldSize;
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

void WriteSteps::FinishInPlace(UnfinishedWrite& write) {
  const int fd = std::exchange(write.fd_, -1);
  const int error = SyncThrough(*write.writer_, write.path_, fd);
  _close(fd);
  if (error != 0) FailWriter("write", write.path_, error, true);
}

}  // namespace nimbrel
