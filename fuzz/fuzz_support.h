// What every fuzz target shares: a check that stops the run with a message
// (libFuzzer saves the input that broke it), and a private scratch directory
// made current for targets that touch files.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace nimbrel::fuzz {

#define FUZZ_CHECK(condition, ...)                                                       \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, "  " __VA_ARGS__);                                            \
      std::fprintf(stderr, "\n");                                                        \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// A file's bytes, and a file made of bytes, exactly as given: with as few
// system calls as it takes, as the targets that touch files make several
// files an input.
inline std::string ReadRaw(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

inline void WriteRaw(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) std::abort();
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) std::abort();
    at += static_cast<std::size_t>(n);
  }
  close(fd);
}

// The current directory for the time of one input: a fresh directory of
// the process's own, on a memory file system where there is one so that
// saves cost little, removed when the process ends normally. Between
// inputs the process is back where it started, so relative paths given to
// the fuzzer work, and a process that only runs jobs (-jobs, -workers)
// leaves their logs where it was started.
class InScratchDirectory {
 public:
  InScratchDirectory() : back_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (back_ < 0 || chdir(Path().c_str()) != 0) std::abort();
  }
  ~InScratchDirectory() {
    if (fchdir(back_) != 0) std::abort();
    close(back_);
  }
  InScratchDirectory(const InScratchDirectory&) = delete;
  InScratchDirectory& operator=(const InScratchDirectory&) = delete;

  // The directory's absolute path, made on first use.
  static const std::string& Path() {
    static const std::string made = [] {
      std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                       ? std::filesystem::path("/dev/shm")
                                       : std::filesystem::temp_directory_path();
      std::string pattern = (base / "nimbrel-fuzz-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) std::abort();
      return pattern;
    }();
    static const bool removedAtExit = [] {
      std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
      });
      return true;
    }();
    (void)removedAtExit;
    return made;
  }

 private:
  int back_;
};

// Reads fuzz input front to back: a few control bytes, then the rest.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::size_t Left() const { return size_ - pos_; }
  std::string_view Take(std::size_t n) {
    if (n > Left()) n = Left();
    std::string_view taken(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return taken;
  }
  std::string_view Rest() { return Take(Left()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace nimbrel::fuzz
