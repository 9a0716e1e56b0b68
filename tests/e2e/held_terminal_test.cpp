// A terminal that stops taking output (Ctrl-S on a real one, a stalled
// link) must not hold the program past an end signal: it ends with
// 128 + N and the lines rescued, and its way out waits for the terminal a
// moment only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/harness.h"

namespace nimbrel::e2e {
namespace {

// The system call the process is in (its number, or -1 when running).
long SystemCallOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(file >> first) || first == "running") return -1;
  return std::stol(first);
}

// Whether the process has ended, without reaping it (WaitExit does) and
// without reading its terminal.
bool EndedWithin(pid_t pid, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(HeldTerminal, AnEndSignalEndsTheProgramWithTheLinesRescued) {
  LanguageDir dir(NumberedLines(300));
  PtyProgram program(RunIn(dir));
  ASSERT_TRUE(program.WaitForText(kPrompt)) << program.ScreenText();
  program.Send("\rX\r");  // a changed line, for the rescue
  ASSERT_TRUE(program.WaitForText("XLine 1")) << program.ScreenText();
  // From here on the terminal reads nothing: each page goes out as a frame
  // of its own until the terminal's buffer is full and the write waits.
  const auto until = std::chrono::steady_clock::now() + Patient(std::chrono::seconds(20));
  for (int i = 0; SystemCallOf(program.Pid()) != SYS_write; ++i) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the program's write never waited";
    program.Send(i % 2 == 0 ? kPgDn : kPgUp);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  program.Signal(SIGTERM);
  EXPECT_TRUE(EndedWithin(program.Pid(), Patient(std::chrono::seconds(10))))
      << "an end signal did not end the program while its terminal was held";
  const ExitResult result = program.WaitExit();
  ASSERT_TRUE(result.finished);
  EXPECT_FALSE(result.signalled);
  EXPECT_EQ(result.code, 128 + SIGTERM);
  EXPECT_NE(dir.Read("LANG.TXT.save").find("XLine 1"), std::string::npos);
}

}  // namespace
}  // namespace nimbrel::e2e
