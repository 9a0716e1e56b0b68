#include "platform/posix/terminal_state.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/end_signal.h"
#include "platform/text_file.h"

namespace nimbrel {

volatile sig_atomic_t gResized = 0;
volatile sig_atomic_t gSuspended = 0;

namespace {

// Where the handlers poke the wake pipe.
int gWakeWrite = -1;

void Wake() {
  const int saved = errno;
  if (gWakeWrite >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(gWakeWrite, &byte, 1);
  }
  errno = saved;
}

void OnEndSignal(int number) {
  NoteEndSignal(number);
  Wake();
}

void OnResize(int) {
  gResized = 1;
  Wake();
}

void OnSuspend(int) {
  gSuspended = 1;
  Wake();
}

// The signals that end the program: they unwind it, unsaved, through the
// ordinary exit path. SIGINT only comes from outside (raw mode makes Ctrl+C
// a key), but deserves the same tidy end.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

}  // namespace

// A stop from outside (SIGTSTP): the terminal given back while stopped,
// taken again and drawn afresh on continuing.
void TerminalBackend::State::Suspend() {
  gSuspended = 0;
  SettleQuery();  // answers still coming would be echoed at the shell
  LeaveModes();
  struct sigaction action {
  }, own{};
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &action, &own);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &own, nullptr);
  gResized = 1;  // the terminal may have changed meanwhile
  EnterModes();
}

// The pipe a signal handler writes to, so that a wait wakes at once.
void TerminalBackend::State::OpenWakePipe() {
  if (pipe(wake) != 0) {
    if (errno == EMFILE || errno == ENFILE) {
      throw FileError(kErrorTooManyOpenFiles,
                      std::string("cannot set up the terminal: ") + std::strerror(errno));
    }
    return;
  }
  for (int fd : wake) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  gWakeWrite = wake[1];
}

void TerminalBackend::State::CloseWakePipe() {
  gWakeWrite = -1;
  for (int& fd : wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void TerminalBackend::State::CatchSignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnEndSignal;
  for (int i = 0; i < 3; ++i) sigaction(kEndSignals[i], &action, &previous[i]);
  action.sa_handler = OnResize;
  sigaction(SIGWINCH, &action, &previous[3]);
  // A stop the shell has the program ignore (no job control) stays ignored.
  action.sa_handler = OnSuspend;
  sigaction(SIGTSTP, &action, &previous[4]);
  if (previous[4].sa_handler == SIG_IGN) sigaction(SIGTSTP, &previous[4], nullptr);
  signalsCaught = true;
}

void TerminalBackend::State::ReleaseSignals() {
  if (!signalsCaught) return;
  for (int i = 0; i < 3; ++i) sigaction(kEndSignals[i], &previous[i], nullptr);
  sigaction(SIGWINCH, &previous[3], nullptr);
  sigaction(SIGTSTP, &previous[4], nullptr);
  signalsCaught = false;
}

void TerminalBackend::State::ThrowIfSignalled() {
  if (const int number = NotedEndSignal()) throw EndSignal{number};
}

void TerminalBackend::State::DrainWake() {
  char buffer[64];
  while (wake[0] >= 0 && read(wake[0], buffer, sizeof buffer) > 0) {
  }
}

// Sleeps for real, keeping the screen right through resizes and ending on
// an end signal; typed keys stay waiting for the next read.
void TerminalBackend::State::Wait(const Console& console, int milliseconds) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    ThrowIfSignalled();
    if (gSuspended) Suspend();
    if (gResized) Present(console);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    struct pollfd fd = {wake[0], POLLIN, 0};
    if (poll(&fd, wake[0] >= 0 ? 1 : 0, static_cast<int>(left)) > 0) DrainWake();
  }
}

void TakeEndSignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnEndSignal;
  for (int number : kEndSignals) sigaction(number, &action, nullptr);
}

}  // namespace nimbrel
