// The read of a file whole, up to a bound, and a file's identity by name,
// on Windows.
#include <windows.h>

#include <algorithm>

#include "platform/text_file.h"
#include "platform/windows/file_calls.h"
#include "platform/windows/wide_text.h"

namespace nimbrel {
namespace {

// The name to read, or the refusal of what is no file: a device (NUL, CON,
// COM1) or a pipe may never end, or never answer, and is never opened; a
// stream of a file is no file of its own.
std::wstring NameToRead(const std::string& path) {
  std::wstring name;
  if (DWORD code = SystemPath(path, name)) FailSystem("open", path, code, false);
  if (NamesDevice(name)) {
    throw NotARegularFile(name.find(L"\\pipe\\") != std::wstring::npos ? "a pipe" : "a device");
  }
  if (NamesStream(name)) throw NotARegularFile("a stream of a file (its name has a colon)");
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw FileError(kErrorAccessDenied, "cannot read " + path + ": it is a directory");
  }
  return name;
}

}  // namespace

bool CurrentIdentity(const std::string& path, FileIdentity& identity) {
  std::wstring name;
  if (SystemPath(path, name) != 0 || NamesDevice(name)) return false;
  const FileHandle file = OpenExisting(name, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  return file.Valid() && IdentityOfHandle(file.Get(), identity);
}

std::string ReadFile(const std::string& path, std::size_t limit,
                     Callback<bool(std::string_view)> keepReading, FileIdentity& identity) {
  const std::wstring name = NameToRead(path);
  FileHandle file = OpenExisting(name, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!file.Valid()) FailSystem("open", path, GetLastError(), false);
  if (GetFileType(file.Get()) != FILE_TYPE_DISK) throw NotARegularFile("a device");
  if (!IdentityOfHandle(file.Get(), identity)) FailSystem("open", path, GetLastError(), false);
  return ReadGrowing(identity.size, limit, keepReading, [&](char* room, std::size_t size) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file.Get(), room, want, &got, nullptr)) {
      FailSystem("read", path, GetLastError(), false);
    }
    return static_cast<std::size_t>(got);
  });
}

}  // namespace nimbrel
