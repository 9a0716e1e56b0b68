// The tests' own file helpers: whole files read and written as bytes, and
// a fresh directory removed with everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nimbrel::test_support {

// Every byte of the file; "" when it can't be read.
inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the file hold exactly the bytes.
inline void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A new directory in the temporary directory, named from the prefix;
// removed afterwards with whatever the test left in it, unreadable
// directories included.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "nimbrel-test") {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
#if defined(_WIN32)
    // No mkdtemp: a name tried until one is new.
    for (unsigned n = static_cast<unsigned>(std::rand());; ++n) {
      path_ = base / (std::string(prefix) + "-" + std::to_string(n));
      if (std::filesystem::create_directory(path_)) break;
    }
#else
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace nimbrel::test_support
