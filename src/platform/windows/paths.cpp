#include "platform/paths.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace nimbrel {
namespace {

bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

// Where the last part of path starts: after its last separator, or after
// a drive's colon ("C:LANG.TXT" is LANG.TXT in drive C's current directory).
std::size_t LastPartAt(const std::string& path) {
  const auto separator = path.find_last_of("\\/");
  if (separator != std::string::npos) return separator + 1;
  if (path.size() >= 2 && path[1] == ':') return 2;
  return 0;
}

std::string Variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return "";
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  if (length == 0 || length >= size) return "";
  value.resize(length);
  return Utf8FromWide(value);
}

// A directory's name without the separator that ends it, but for a root's
// (C:\, \).
std::string WithoutClosingSeparator(std::string dir) {
  while (dir.size() > 1 && IsSeparator(dir.back()) && !(dir.size() == 3 && dir[1] == ':')) {
    dir.pop_back();
  }
  return dir;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const std::size_t at = LastPartAt(path);
  if (at == 0) return ".";
  std::string dir = path.substr(0, at);
  // The separator stays where it is the root's own: "\", "C:\", and "C:"
  // (that drive's current directory) has none.
  if (dir.size() == 1 || (dir.size() == 2 && dir[1] == ':') || (dir.size() == 3 && dir[1] == ':')) {
    return dir;
  }
  return WithoutClosingSeparator(dir.substr(0, dir.size() - 1));
}

std::string BaseName(const std::string& path) { return path.substr(LastPartAt(path)); }

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  if (IsSeparator(dir.back()) || (dir.size() == 2 && dir[1] == ':')) return dir + name;
  return dir + "\\" + name;
}

std::string AbsolutePath(const std::string& path) {
  std::wstring wide;
  if (path.empty() || !WideFromUtf8(path, wide)) return path;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return Utf8FromWide(full);
    }
    full.resize(length);
  }
}

bool IsDirectory(const std::string& path) {
  std::wstring dir;
  if (SystemPath(path, dir) != 0) return false;
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string HomeDirectory() {
  std::string home = Variable(L"USERPROFILE");
  if (home.empty()) {
    const std::string drive = Variable(L"HOMEDRIVE");
    const std::string rest = Variable(L"HOMEPATH");
    if (!rest.empty()) home = drive + rest;
  }
  return home.empty() ? home : WithoutClosingSeparator(home);
}

std::string TempDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return WithoutClosingSeparator(Variable(L"TEMP"));
  return WithoutClosingSeparator(Utf8FromWide(std::wstring_view(buffer, length)));
}

// Every spelling of a name opens one file, whose volume serial number and
// file index are the same whichever was used: the identity tells the
// backup's name from the language file's without this.
bool SameEntryWithoutCase(const std::string&, const std::string&) { return false; }

}  // namespace nimbrel
