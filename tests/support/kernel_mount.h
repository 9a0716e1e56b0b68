// A file system the kernel mounts by itself (tmpfs, overlay; for images
// through a loop device or FUSE see mounts.h) for one test, where the
// machine lets the test mount: as root, or in a user namespace that allows
// it. It is unmounted when the object goes, however the test ends.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace nimbrel::test_support {

class KernelMount {
 public:
  KernelMount(const std::string& type, const std::filesystem::path& where,
              const std::string& options, const std::string& source = "")
      : where_(where) {
    std::error_code ignored;
    std::filesystem::create_directories(where_, ignored);
    const std::string from = source.empty() ? type : source;
    mounted_ = mount(from.c_str(), where_.c_str(), type.c_str(), 0, options.c_str()) == 0;
    if (!mounted_) error_ = "can't mount " + type + " here: " + std::strerror(errno);
  }
  ~KernelMount() {
    // Detached, so that a file a failed test left open doesn't keep it.
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  KernelMount(const KernelMount&) = delete;
  KernelMount& operator=(const KernelMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }
  const std::filesystem::path& Path() const { return where_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace nimbrel::test_support
