// The save's check that the file is still the one loaded, on Windows: what
// the system says of it (FileIdentity::MayBe, the read-only attribute for
// its bits), then its bytes read back, no further than the text loaded.
// Some file systems keep their times coarsely (FAT's last write to two
// seconds) or not at all, so only the bytes can tell a same-size change.
#include <windows.h>

#include <algorithm>

#include "platform/text_file.h"
#include "platform/windows/file_calls.h"
#include "platform/windows/wide_text.h"

namespace nimbrel {
namespace {

bool IsGone(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

}  // namespace

DWORD ReadsAsLoaded(FileWriter& writer, const std::string& path, HANDLE file,
                    const FileIdentity& loaded, bool* same) {
  DWORD code = 0;
  const ReadBack read =
      ReadBackAsLoaded(loaded, [&](char* room, std::size_t size, std::uint64_t at) {
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD got = 0;
        if (MayCall(writer, path, "ReadFile") && ::ReadFile(file, room, want, &got, &where)) {
          return static_cast<std::ptrdiff_t>(got);
        }
        // A read from an offset at the end fails with this rather than
        // giving nothing.
        if (GetLastError() == ERROR_HANDLE_EOF) return std::ptrdiff_t{0};
        code = GetLastError();
        return std::ptrdiff_t{-1};
      });
  *same = read == ReadBack::kSame;
  return code;
}

DWORD LookAgain(FileWriter& writer, const std::string& path, const std::wstring& name,
                const FileIdentity& loaded, bool* still) {
  *still = false;
  FileIdentity now;
  {
    const FileHandle look = OpenExisting(name, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    if (!look.Valid()) return GetLastError();
    if (!IdentityOfHandle(look.Get(), now)) return GetLastError();
  }
  if (!now.MayBe(loaded)) return 0;
  if (!loaded.textKnown) {
    *still = true;
    return 0;
  }
  // Read through a handle of its own, looked at again: the name may have
  // been given another file meanwhile.
  const FileHandle file = OpenExisting(name, GENERIC_READ);
  if (!file.Valid()) return GetLastError();
  if (GetFileType(file.Get()) != FILE_TYPE_DISK) return 0;
  if (!IdentityOfHandle(file.Get(), now)) return GetLastError();
  if (!now.MayBe(loaded)) return 0;
  return ReadsAsLoaded(writer, path, file.Get(), loaded, still);
}

SinceLoaded CompareWithLoaded(const std::string& path, const FileIdentity& loaded) {
  std::wstring name;
  if (SystemPath(path, name) != 0 || NamesDevice(name)) return SinceLoaded::kGone;
  bool still = false;
  const DWORD code = LookAgain(SystemWriter(), path, name, loaded, &still);
  if (IsGone(code)) return SinceLoaded::kGone;
  if (code != 0) FailSystem("read back", path, code, false);
  return still ? SinceLoaded::kSame : SinceLoaded::kChanged;
}

}  // namespace nimbrel
