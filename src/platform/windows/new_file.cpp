// A new file on Windows (the rescue file, a kept copy): never over a name
// that is taken, readable and writable by the user alone, named only once
// every byte is down. And the removal of a file by name.
#include <windows.h>

#include <io.h>
#include <sddl.h>

#include <cerrno>

#include "platform/paths.h"
#include "platform/text_file.h"
#include "platform/windows/file_calls.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace nimbrel {
namespace {

// A new file readable and writable by its owner only, as Linux's mode 0600:
// a protected list (nothing inherited from the directory) that grants the
// user everything and no one else anything.
class OwnerOnly {
 public:
  OwnerOnly() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    wchar_t* sid = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
      ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                           &descriptor_, nullptr);
      LocalFree(sid);
    }
    CloseHandle(token);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
  }
  ~OwnerOnly() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  // nullptr when the user's identity couldn't be had: the file is not made.
  SECURITY_ATTRIBUTES* Attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// The hidden temporary file beside the name, marked to be removed by the
// system if the program ends before it is whole. Invalid on failure,
// GetLastError() telling why.
FileHandle CreateHidden(FileWriter& writer, const std::string& path, const std::wstring& dir,
                        const std::wstring& base, std::wstring& temp) {
  OwnerOnly security;
  if (security.Attributes() == nullptr) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FileHandle();
  }
  FileHandle made;
  for (int tries = 0; tries < 100 && !made.Valid(); ++tries) {
    temp = TemporaryName(dir, base);
    if (!MayCall(writer, path, "CreateFileW")) break;
    made = FileHandle(CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, security.Attributes(),
                                  CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!made.Valid() && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return made;
}

// Writes and flushes the bytes, and takes the hidden attribute and the
// mark off: 0, or the errno of the failure.
int FillHidden(FileWriter& writer, const std::string& path, int fd, std::string_view bytes,
               bool marked) {
  std::size_t written;
  int error = WriteThrough(writer, path, fd, bytes, &written);
  if (error == 0) error = SyncThrough(writer, path, fd);
  if (error != 0) return error;
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  if (!SetFileInformationByHandle(HandleOf(fd), FileBasicInfo, &basic, sizeof basic) ||
      (marked && !RemoveOnClose(HandleOf(fd), false))) {
    return ErrnoForSystemError(GetLastError());
  }
  return 0;
}

}  // namespace

int RemoveFile(const std::string& path, FileWriter& writer) {
  std::wstring name;
  DWORD code = SystemPath(path, name);
  if (code == 0 && !MayCall(writer, path, "DeleteFileW")) code = GetLastError();
  if (code == 0 && !DeleteFileW(name.c_str())) code = GetLastError();
  if (code == 0) return 0;
  errno = ErrnoForSystemError(code);
  return errno;
}

NewFileResult WriteNewFile(const std::string& path, std::string_view bytes, FileWriter& writer) {
  NewFileResult result;
  auto failed = [&](DWORD code) {
    result.error = ErrnoForSystemError(code);
    return result;
  };
  std::wstring name;
  if (DWORD code = SystemPath(path, name)) return failed(code);
  if (NamesStream(name)) {
    result.error = EINVAL;
    return result;
  }
  const std::wstring whole = LongForm(WholeName(name));
  // A name that is taken, a link's included, is never written through; the
  // rename at the end refuses it all the same when it is taken meanwhile.
  if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) return failed(ERROR_FILE_EXISTS);
  if (GetLastError() != ERROR_FILE_NOT_FOUND) return failed(GetLastError());
  // The bytes go to a hidden temporary file that the system removes if the
  // program ends before it is whole; only then it takes its name.
  std::wstring temp;
  FileHandle made = CreateHidden(writer, path, DirectoryPart(whole), LastPart(whole), temp);
  if (!made.Valid()) return failed(GetLastError());
  const bool marked = RemoveOnClose(made.Get(), true);
  const int fd = DescriptorOf(std::move(made));
  if (fd < 0) {
    result.error = EMFILE;
    if (!marked) result.left.Add(RemoveTemporary(writer, path, temp));
    return result;
  }
  result.error = FillHidden(writer, path, fd, bytes, marked);
  _close(fd);
  if (result.error != 0 && marked) return result;  // gone with its last handle
  // Without the replacing flag the rename fails where the name is taken.
  if (result.error == 0) {
    if (MayCall(writer, path, "MoveFileExW") &&
        MoveFileExW(temp.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return result;
    }
    result.error = ErrnoForSystemError(GetLastError());
  }
  result.left.Add(RemoveTemporary(writer, path, temp));
  return result;
}

bool RaiseFileSizeLimit() { return false; }

}  // namespace nimbrel
