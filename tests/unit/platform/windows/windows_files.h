// A scratch directory for the Windows file tests, and the few file calls
// they check the results with, in the program's UTF-8 names.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"

namespace nimbrel::testing {

// Gives tests a temporary directory that lives as long as one object, plus helpers to fill it,
// list it and read files back. Paths cross the interface as UTF-8 and are widened just before each
// Windows call. The constructor makes the directory and the destructor deletes the whole tree, so
// handles on its files should be closed by then.
inline std::wstring Wide(const std::string& text) {
  std::wstring wide;
  WideFromUtf8(text, wide);
  return wide;
}

inline void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring full = dir + L"\\" + name;
      // Deletion refuses a read-only entry, so its attributes are reset first. The directory test
      // below uses the copy the search took earlier.
      SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full);
      } else {
        DeleteFileW(full.c_str());
      }
    } while (FindNextFileW(search, &found));
    // An open search keeps the directory in use, and only an empty directory can be removed, so
    // this comes after the loop and before the removal.
    FindClose(search);
  }
  RemoveDirectoryW(dir.c_str());
}

class ScratchDir {
 public:
  ScratchDir() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    static int count = 0;
    // The process id separates concurrent runs and the counter separates objects within one:
    // process 812 makes nimbrel-test-812-1, then nimbrel-test-812-2.
    dir_ = std::wstring(temp) + L"nimbrel-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++count);
    CreateDirectoryW(dir_.c_str(), nullptr);
  }
  ~ScratchDir() { RemoveTree(dir_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The UTF-8 path of name in the directory.
  std::string Path(const std::string& name) const { return Utf8FromWide(dir_) + "\\" + name; }
  // Replaces any earlier content and returns the full path, ready for Contents or Attributes.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = Path(name);
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return path;
  }
  // Every name in the directory but . and .., sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir_ + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(Utf8FromWide(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // The search order depends on the file system. Sorting is by byte, so "B" comes before "a".
    std::sort(names.begin(), names.end());
    return names;
  }
  const std::wstring& Wdir() const { return dir_; }

 private:
  std::wstring dir_;
};

// The bytes of a file (or a file's stream, "NAME:STREAM"), "<none>" when it
// can't be opened.
inline std::string Contents(const std::string& path) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<none>";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  // A successful read of 0 bytes marks the end: 5000 bytes arrive as 4096, 904, then 0.
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

// A path that can't be queried gives INVALID_FILE_ATTRIBUTES, which has every bit set, so compare
// with that before testing single flags.
inline DWORD Attributes(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }

}  // namespace nimbrel::testing
