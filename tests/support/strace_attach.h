// strace attached to a running program, for a test that fails or kills
// the program at a chosen system call (its -e inject=) from a chosen
// moment on. Its log goes to a file the test reads as it goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace nimbrel::test_support {

inline std::string StracePath() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

class AttachedStrace {
 public:
  // Attaches to the program with the options; log is the file of strace's
  // own messages and trace (-o is added).
  AttachedStrace(pid_t program, std::vector<std::string> options, std::filesystem::path log)
      : log_(std::move(log)) {
    std::vector<std::string> words = {StracePath(), "-p", std::to_string(program), "-o",
                                      log_.string()};
    words.insert(words.end(), options.begin(), options.end());
    const std::string messages = log_.string() + ".err";
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int none = open("/dev/null", O_RDWR);
      const int err = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (none < 0 || err < 0) _exit(126);
      dup2(none, 0);
      dup2(none, 1);
      dup2(err, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~AttachedStrace() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  AttachedStrace(const AttachedStrace&) = delete;
  AttachedStrace& operator=(const AttachedStrace&) = delete;

  // True once what strace logged satisfies the condition (its messages
  // and trace together), false at the deadline or when strace ended first.
  bool WaitForLog(const std::function<bool(const std::string&)>& condition,
                  std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
      if (condition(Log())) return true;
      if (Ended()) return condition(Log());
      poll(nullptr, 0, 5);
    }
    return false;
  }
  bool WaitAttached(std::chrono::milliseconds deadline) {
    return WaitForLog(
        [](const std::string& log) { return log.find("attached") != std::string::npos; }, deadline);
  }
  std::string Log() const { return Read(log_.string() + ".err") + Read(log_); }

 private:
  static std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Ended() {
    int status;
    if (!ended_ && waitpid(pid_, &status, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }

  pid_t pid_ = -1;
  bool ended_ = false;
  std::filesystem::path log_;
};

}  // namespace nimbrel::test_support
