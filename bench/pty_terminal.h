// The real program on an 80x25 pseudo-terminal: every byte it writes is
// recorded with the time it arrived and fed to libvterm, which holds the
// screen as a terminal shows it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fewest_bytes.h"

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace nimbrel::bench {

using Clock = std::chrono::steady_clock;

class PtyTerminal {
 public:
  // Runs argv[0] with the rest as its arguments in directory cwd, under
  // TERM=xterm-256color and a UTF-8 locale, plus any extra "NAME=value".
  PtyTerminal(const std::vector<std::string>& argv, const std::string& cwd,
              const std::vector<std::string>& extraEnv = {});
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // From here on the terminal answers nothing the program asks (a
  // terminal that knows no query, or a link that lost the answer); until
  // then it answers the device attributes at once, as every common
  // terminal does, and drops its device strings (see Answer).
  void AnswerNothing() { silent_ = true; }
  // Each answer goes back this long after the query came, as over a slow
  // link; with showsDirectColor the terminal also gives its RGB colour back
  // to DECRQSS, as a terminal that shows direct colour does.
  void AnswerAfter(std::chrono::milliseconds delay, bool showsDirectColor) {
    answerDelay_ = delay;
    directColor_ = showsDirectColor;
  }

  // Just before the fork: the moment the program was started.
  Clock::time_point Started() const { return started_; }
  void Send(std::string_view bytes);
  // The bytes this terminal sends for a key in its present modes (cursor
  // keys follow the application-cursor mode the program set).
  enum class Key { kDown, kUp, kPageDown };
  std::string KeyBytes(Key key);
  // Reads what arrives within timeoutMs; false once the program's side of
  // the terminal is closed.
  bool Pump(int timeoutMs);
  // Waits up to firstMs for output to begin, then reads until none has come
  // for quietMs. False when nothing came at all.
  bool AwaitQuiet(int firstMs, int quietMs);

  std::size_t BytesSoFar() const { return output_.size(); }
  const std::string& Output() const { return output_; }
  Clock::time_point LastByteAt() const { return lastByte_; }

  TermScreen Snapshot() const;
  std::string RowText(int row) const;  // UTF-8, trailing blanks trimmed

  // Rows libvterm saw drawn, and region scrolls, since the last reset.
  void ResetDamage();
  const std::set<int>& DamagedRows() const { return damaged_; }
  int Scrolls() const { return scrolls_; }

  // Waits for the program to end; its status, and its resource use.
  int WaitExit(struct rusage* usage);
  pid_t Pid() const { return child_; }

 private:
  pid_t child_ = -1;
  int master_ = -1;
  bool closed_ = false;
  bool reaped_ = false;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  std::string output_;
  Clock::time_point started_;
  Clock::time_point lastByte_;
  std::set<int> damaged_;
  int scrolls_ = 0;
  std::string* capture_ = nullptr;  // where the emulator's answers go instead
  bool silent_ = false;
  bool directColor_ = false;
  std::chrono::milliseconds answerDelay_{0};
  std::vector<std::pair<Clock::time_point, std::string>> pending_;  // answers not yet due
  void SendDueAnswers();
  int MsToNextAnswer(int timeoutMs) const;
  bool inDeviceString_ = false;  // an answer being dropped, in pieces

  friend struct PtyTerminalCallbacks;
};

}  // namespace nimbrel::bench
