// File systems of their own for tests of the files around an edit: an ext4
// image on a loop device, a FAT image through FUSE (fusefat). Each is made
// in a scratch directory of its own and unmounted and removed when it goes,
// whichever way the test ends. One that can't be had (not root, no loop
// device, no FUSE, a tool missing) says why, for the test's skip.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace nimbrel::test_support {

// Runs a program (found on PATH) with its arguments and waits for it: its
// exit status, or -1 when it could not be run or was killed. Its standard
// output and error go to *output when given, else nowhere.
inline int RunTool(const std::vector<std::string>& argv, std::string* output = nullptr) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return -1;
  }
  if (child == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    std::vector<char*> words;
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    execvp(words[0], words.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ScratchMount {
 public:
  enum class Kind {
    kExt4Loop,  // ext4 in an image file, mounted through a loop device
    kFatFuse,   // FAT in an image file, mounted by fusefat
  };
  struct Options {
    Kind kind = Kind::kExt4Loop;
    int megabytes = 8;
    int inodes = 0;  // ext4: how many inodes it has (0: mkfs decides)
    int uid = -1;    // the user the mount's root (FAT: every file) belongs to; -1: root
  };

  explicit ScratchMount(const Options& options) {
    namespace fs = std::filesystem;
    if (geteuid() != 0) {
      whyNot_ = "needs root to mount";
      return;
    }
    std::string pattern = (fs::temp_directory_path() / "nimbrel-mount-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      whyNot_ = "no scratch directory";
      return;
    }
    scratch_ = pattern;
    // Another user the test runs the program as must reach the mount.
    chmod(scratch_.c_str(), 0755);
    image_ = scratch_ / "image";
    path_ = scratch_ / "mount";
    fs::create_directory(path_);
    const int fd = open(image_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(options.megabytes) << 20) == 0;
    if (fd >= 0) close(fd);
    if (!sized) {
      whyNot_ = "no image file";
      return;
    }
    if (options.kind == Kind::kExt4Loop) {
      MountExt4(options);
    } else {
      MountFat(options);
    }
  }
  ~ScratchMount() {
    std::string ignored;
    if (mounted_) {
      // A file still open in it (a program the test failed to end) holds
      // it busy: then it is taken out of the tree now and freed once closed.
      if (fuse_) {
        if (RunTool({"fusermount", "-u", path_.string()}, &ignored) != 0) {
          RunTool({"fusermount", "-uz", path_.string()}, &ignored);
        }
      } else if (RunTool({"umount", path_.string()}, &ignored) != 0) {
        RunTool({"umount", "-l", path_.string()}, &ignored);
      }
    }
    std::error_code error;
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_, error);
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  // "" once mounted, else why not.
  const std::string& WhyNot() const { return whyNot_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  void MountExt4(const Options& options) {
    std::string said;
    std::vector<std::string> mkfs = {"mkfs.ext4", "-q", "-F", "-O", "^has_journal"};
    if (options.inodes > 0) {
      mkfs.push_back("-N");
      mkfs.push_back(std::to_string(options.inodes));
    }
    mkfs.push_back(image_.string());
    if (RunTool(mkfs, &said) != 0) {
      whyNot_ = "mkfs.ext4 failed: " + said;
      return;
    }
    if (RunTool({"mount", "-o", "loop", image_.string(), path_.string()}, &said) != 0) {
      whyNot_ = "no loop mount here: " + said;
      return;
    }
    mounted_ = true;
    if (options.uid >= 0 && chown(path_.c_str(), static_cast<uid_t>(options.uid),
                                  static_cast<gid_t>(options.uid)) != 0) {
      whyNot_ = "cannot give the mount to the user";
    }
  }

  void MountFat(const Options& options) {
    std::string said;
    if (RunTool({"mkfs.vfat", image_.string()}, &said) != 0) {
      whyNot_ = "mkfs.vfat failed (dosfstools): " + said;
      return;
    }
    std::string mountOptions = "rw+,allow_other";
    if (options.uid >= 0) {
      mountOptions += ",uid=" + std::to_string(options.uid) + ",gid=" + std::to_string(options.uid);
    }
    if (RunTool({"fusefat", "-o", mountOptions, image_.string(), path_.string()}, &said) != 0) {
      whyNot_ = "no FUSE mount here (fusefat): " + said;
      return;
    }
    mounted_ = true;
    fuse_ = true;
  }

  std::filesystem::path scratch_, image_, path_;
  std::string whyNot_;
  bool mounted_ = false;
  bool fuse_ = false;
};

}  // namespace nimbrel::test_support
