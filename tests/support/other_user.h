// Another program at work on a test's files, as another user: a child
// process that takes a user's identity, does one thing to a file and holds
// on until the test lets it go (or the object goes).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace nimbrel::test_support {

// The user the tests run the board's side as: a spare account with no
// files of its own.
inline constexpr int kBoardUser = 65534;

// A read lease (fcntl F_SETLEASE) on a file, held by a child process as
// uid and gid (-1: as the test runs), as a file server or indexer holds
// one. Another program's open for writing then breaks it: the holder is
// told (SIGIO, which it ignores) and the opener waits for it to give the
// lease up, or for the system's lease-break time (45 s by default).
class LeaseHolder {
 public:
  LeaseHolder(const std::string& path, int uid, int gid) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) {
      error_ = errno;
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      signal(SIGIO, SIG_IGN);
      int result = 0;
      if ((gid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(gid)) != 0)) ||
          (uid >= 0 && setuid(static_cast<uid_t>(uid)) != 0)) {
        result = errno;
      }
      const int fd = result == 0 ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
      if (result == 0 && (fd < 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0)) result = errno;
      const unsigned char byte = static_cast<unsigned char>(result);
      [[maybe_unused]] ssize_t ignored = write(ready[1], &byte, 1);
      char end;
      while (read(release[0], &end, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    unsigned char byte = 0;
    error_ = read(ready[0], &byte, 1) == 1 ? byte : EIO;
    close(ready[0]);
  }
  ~LeaseHolder() {
    if (release_ >= 0) close(release_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  // 0 once the lease is held, else the errno of the failure.
  int Error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  int error_ = 0;
};

}  // namespace nimbrel::test_support
