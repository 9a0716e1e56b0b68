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

std::wstring WholeName(const std::wstring& name) {
  std::wstring whole(name.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(name.c_str(), static_cast<DWORD>(whole.size()), whole.data(), nullptr);
    if (length == 0) return L"";
    if (length < whole.size()) {
      whole.resize(length);
      return whole;
    }
    whole.resize(length);
  }
}

std::wstring LongForm(const std::wstring& whole) {
  if (whole.size() < kShortPathLength || HasPrefix(whole, L"\\\\?\\") ||
      HasPrefix(whole, L"\\\\.\\")) {
    return whole;
  }
  if (HasPrefix(whole, L"\\\\")) return L"\\\\?\\UNC\\" + whole.substr(2);
  return L"\\\\?\\" + whole;
}

unsigned long SystemPath(const std::string& path, std::wstring& name) {
  std::wstring wide;
  if (!WideFromUtf8(path, wide)) return ERROR_NO_UNICODE_TRANSLATION;
  if (wide.find(L'\0') != std::wstring::npos) return ERROR_INVALID_NAME;
  if (HasPrefix(wide, L"\\\\?\\") || HasPrefix(wide, L"\\\\.\\")) {
    name = std::move(wide);
    return 0;
  }
  // The limit is the whole name's, the current directory's part included:
  // a short name in a deep directory needs the prefix too. The prefix
  // turns off the call's own clean-up of the name (forward slashes, "."
  // and ".."), which the whole name has had.
  const std::wstring whole = WholeName(wide);
  if (whole.empty()) return GetLastError();
  name = whole.size() < kShortPathLength ? std::move(wide) : LongForm(whole);
  return 0;
}

bool NamesDevice(const std::wstring& name) {
  if (HasPrefix(name, L"\\\\.\\")) return true;
  if (HasPrefix(name, L"\\\\?\\")) return false;
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH && HasPrefix(full, L"\\\\.\\");
}

bool NamesStream(const std::wstring& name) {
  std::wstring whole = WholeName(name);
  if (whole.empty()) whole = name;
  std::wstring_view rest = whole;
  if (HasPrefix(rest, L"\\\\?\\UNC\\")) {
    rest.remove_prefix(8);
  } else if (HasPrefix(rest, L"\\\\?\\") || HasPrefix(rest, L"\\\\.\\")) {
    rest.remove_prefix(4);
  }
  if (rest.size() >= 2 && rest[1] == L':') rest.remove_prefix(2);
  return rest.find(L':') != std::wstring_view::npos;
}

}  // namespace nimbrel
