// Thin wrappers over the host's file services: read a whole file, and
// replace a file whole. Failures throw FileError with the PC's error number
// and a one-line description naming the file and the system's reason.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace nimbrel {

// PC error numbers of failed file operations.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorTooManyOpenFiles = 4;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorDiskRead = 100;
inline constexpr int kErrorDiskWrite = 101;
inline constexpr int kErrorNoMemory = 203;

struct FileError : std::runtime_error {
  FileError(int code, const std::string& message) : std::runtime_error(message), code(code) {}
  int code;
};

// The PC error number for a failed operation on path with the given errno.
int PcErrorNumber(int error, bool writing, const std::string& path);

// The whole contents of the file.
std::string ReadWholeFile(const std::string& path);

// Replaces the file at path with bytes, whole or not at all: the bytes go to
// a new file in the same directory, which is flushed to disk and renamed
// over the old one. An existing file keeps its permission bits; a new one
// gets the usual ones (0666 less the umask). A path that is a symbolic link
// keeps the link, and the file it points to is replaced.
//
// The new file's bytes always reach the disk before the rename, so a crash
// leaves the old file or the new one, never a half-written one. A durable
// replace also waits until the disk holds the rename itself; a file the
// program can do without for a moment (the backup, which repeats what was
// loaded while the language file is untouched) skips that second wait,
// which would hold up the first screen.
enum class Durability { kDurable, kRenameNotAwaited };
void ReplaceFile(const std::string& path, std::string_view bytes,
                 Durability durability = Durability::kDurable);

}  // namespace nimbrel
