#include "platform/windows/wide_text.h"

#include <windows.h>

namespace nimbrel {
namespace {

// Room left under the limit for what the program adds to a name: a
// replacement's temporary name is the file's own with a dot before it and
// seven characters after.
constexpr std::size_t kShortPathLength = MAX_PATH - 12;

bool HasPrefix(std::wstring_view name, std::wstring_view prefix) {
  return name.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool WideFromUtf8(std::string_view text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<std::size_t>(length));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                             static_cast<int>(text.size()), wide.data(), length) == length;
}

std::string Utf8FromWide(std::wstring_view wide) {
  std::string text;
  if (wide.empty()) return text;
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (length <= 0) return text;
  text.resize(static_cast<std::size_t>(length));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                      nullptr, nullptr);
  return text;
}

unsigned long SystemPath(const std::string& path, std::wstring& name) {
  std::wstring wide;
  if (!WideFromUtf8(path, wide)) return ERROR_NO_UNICODE_TRANSLATION;
  if (wide.find(L'\0') != std::wstring::npos) return ERROR_INVALID_NAME;
  if (wide.size() < kShortPathLength || HasPrefix(wide, L"\\\\?\\") ||
      HasPrefix(wide, L"\\\\.\\")) {
    name = std::move(wide);
    return 0;
  }
  // The prefix turns off the call's own clean-up of the name (forward
  // slashes, "." and ".."), so the full path is made first.
  std::wstring full(wide.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return GetLastError();
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (HasPrefix(full, L"\\\\")) {
    name = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    name = L"\\\\?\\" + full;
  }
  return 0;
}

bool NamesDevice(const std::wstring& name) {
  if (HasPrefix(name, L"\\\\.\\")) return true;
  if (HasPrefix(name, L"\\\\?\\")) return false;
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH && HasPrefix(full, L"\\\\.\\");
}

}  // namespace nimbrel
