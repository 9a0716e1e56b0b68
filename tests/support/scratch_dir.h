// A fresh directory for a test, made the current directory while the test
// runs (LANGUAGE.BAK goes to the current directory), removed afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/files.h"

namespace nimbrel::test_support {

class ScratchDir {
 public:
  ScratchDir() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.Path());
  }
  ~ScratchDir() { std::filesystem::current_path(previous_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return dir_.Path(); }

  std::string Write(const std::string& name, std::string_view bytes) const {
    const std::filesystem::path file = dir_.Path() / name;
    WriteFile(file, bytes);
    return file.string();
  }

  static std::string Read(const std::filesystem::path& file) { return ReadFile(file); }

 private:
  TempDir dir_;
  std::filesystem::path previous_;
};

}  // namespace nimbrel::test_support
