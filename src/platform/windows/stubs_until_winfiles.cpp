// Throwaway: a plain file layer for building the console backend until the
// Windows file layer lands. Deleted at that merge.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/memory.h"
#include "platform/text_file.h"
#include "platform/windows/wide_text.h"

namespace nimbrel {

// Reads and writes whole files through the C runtime's descriptors, opened in binary mode so that
// bytes pass without line-end translation. A whole-file write starts in StartWholeFileWrite, which
// hands the bytes to the FileWriter and returns an UnfinishedWrite owning the descriptor until
// Finish or the destructor closes it. Faults there and in ReadWholeFile leave as a FileError with
// a PC error number, while WriteNewFile returns an errno value.
std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  // Without a buffer the call only measures, in UTF-8 bytes rather than wide characters: L"é" has
  // size 1 and gives 2.
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

void MapForWriting(void*, std::size_t) {}
void KeepFreedMemory() {}

int PcErrorNumber(int error, bool writing, const std::string&) {
  switch (error) {
    case ENOENT: return kErrorFileNotFound;
    case EMFILE: return kErrorTooManyOpenFiles;
    case EACCES: return kErrorAccessDenied;
    // The direction decides for the rest: ENOSPC gives kErrorDiskWrite when writing,
    // kErrorDiskRead otherwise.
    default: return writing ? kErrorDiskWrite : kErrorDiskRead;
  }
}

ssize_t FileWriter::Write(const std::string&, int fd, std::string_view bytes) {
  return _write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
}
int FileWriter::Sync(const std::string&, int fd) { return _commit(fd); }
FileWriter& SystemWriter() {
  static FileWriter writer;
  return writer;
}
ssize_t FailingWriter::Write(const std::string& path, int fd, std::string_view bytes) {
  return FileWriter::Write(path, fd, bytes);
}

namespace {
[[noreturn]] void Fail(const char* what, const std::string& path, int error, bool writing) {
  throw FileError(PcErrorNumber(error, writing, path),
                  std::string("cannot ") + what + " " + path + ": " + std::strerror(error));
}
}  // namespace

std::string ReadWholeFile(const std::string& path) {
  const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) Fail("open", path, errno, false);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const int n = _read(fd, buffer, sizeof buffer);
    if (n < 0) Fail("read", path, errno, false);
    // Only 0 means the end; a short count goes round again, so 70000 bytes may come as 65536,
    // 4464, 0.
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  _close(fd);
  return bytes;
}

UnfinishedWrite::UnfinishedWrite(UnfinishedWrite&& other) noexcept
    : way_(other.way_), durability_(other.durability_), writer_(other.writer_),
      path_(std::move(other.path_)), fd_(other.fd_) {
  // Otherwise both destructors would close the same descriptor.
  other.fd_ = -1;
}
UnfinishedWrite::~UnfinishedWrite() {
  if (fd_ >= 0) _close(fd_);
}
void UnfinishedWrite::Finish() {
  if (fd_ >= 0) _close(fd_);
  // Keeps the destructor, or a second Finish, from closing it again.
  fd_ = -1;
}

UnfinishedWrite StartWholeFileWrite(const std::string& path, std::string_view bytes, Durability durability,
                                    FileWriter& writer) {
  // _O_TRUNC empties an existing file before the first new byte is written.
  const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) Fail("open", path, errno, true);
  UnfinishedWrite write(WriteWay::kRewrittenInPlace, path, durability, writer);
  // Owned before the write, so that a throw below still closes it.
  write.fd_ = fd;
  if (writer.Write(path, fd, bytes) != static_cast<ssize_t>(bytes.size())) Fail("write", path, errno, true);
  return write;
}

WriteWay WriteWholeFile(const std::string& path, std::string_view bytes, Durability durability,
                        FileWriter& writer) {
  UnfinishedWrite write = StartWholeFileWrite(path, bytes, durability, writer);
  write.Finish();
  return write.Way();
}

int WriteNewFile(const std::string& path, std::string_view bytes, FileWriter& writer) {
  // With _O_EXCL a name already taken fails with EEXIST, its file untouched.
  const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return errno;
  const bool ok = writer.Write(path, fd, bytes) == static_cast<ssize_t>(bytes.size());
  _close(fd);
  // A short write counts as failed too, and either gives EIO whatever errno holds.
  return ok ? 0 : EIO;
}

bool RaiseFileSizeLimit() { return false; }

}  // namespace nimbrel
