// A fresh directory for a test, made the current directory while the test
// runs (LANGUAGE.BAK goes to the current directory), removed afterwards.
#pragma once

#include <stdlib.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace nimbrel::test_support {

class ScratchDir {
 public:
  ScratchDir() {
#if defined(_WIN32)
    // No mkdtemp: a name tried until one is new.
    for (unsigned n = static_cast<unsigned>(std::rand());; ++n) {
      path_ = std::filesystem::temp_directory_path() / ("nimbrel-test-" + std::to_string(n));
      if (std::filesystem::create_directory(path_)) break;
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "nimbrel-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
#endif
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  std::string Write(const std::string& name, std::string_view bytes) const {
    std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }

  static std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace nimbrel::test_support
