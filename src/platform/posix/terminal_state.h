// The terminal backend's state and the flags its signal handlers set,
// shared by its files: the set-up, frames and keys (terminal_backend.cpp),
// the signals and waits (terminal_signals.cpp), and what the terminal
// sends, its answers to the colour query among it (terminal_input.cpp).
#pragma once

#include <signal.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/posix/terminal_backend.h"
#include "platform/terminal/frame_writer.h"
#include "platform/terminal/key_decoder.h"

namespace nimbrel {

// What the signal handlers record (the end signals in end_signal.h, for
// the file services' waits too). They do nothing else but poke the wake
// pipe, so a blocking wait notices at once; all drawing happens outside.
extern volatile sig_atomic_t gResized;
extern volatile sig_atomic_t gSuspended;

struct TerminalBackend::State {
  using Clock = std::chrono::steady_clock;

  bool started = false;
  bool running = false;  // the terminal is in the program's modes
  bool closed = false;
  int wake[2] = {-1, -1};
  bool signalsCaught = false;
  struct sigaction previous[5] = {};  // the end signals, SIGWINCH, SIGTSTP
  bool entryLoaded = false;           // the terminfo entry of TERM
  bool rawMode = false;
  struct termios shellModes {};  // the line's modes before
  int rows = kScreenRows, columns = kScreenColumns;

  KeyDecoder decoder;
  Clock::time_point lastByte{};

  // The colour query (ColorQuery): sent once, at the terminal's set-up, and
  // open until the device attributes come back, which every
  // terminal sends after its other answers.
  enum class Query { kNotAsked, kOpen, kClosed };
  Query query = Query::kNotAsked;
  Clock::time_point askedAt{};
  TerminalCaps caps;  // what the writer was built for

  // Knows what the terminal shows, so each frame sends only what changed.
  std::unique_ptr<FrameWriter> writer;
  std::string frame;
  std::string setUp;  // goes out with the first frame, in the same write
  std::uint32_t bellsRung = 0;
  std::uint32_t pastes = 0;        // begun so far
  std::uint32_t lastKeyPaste = 0;  // the paste of the key given last, 0: typed
  bool tooSmall = false;
  bool framesOut = false;  // the first frame has gone out
  int noticeRows = 0, noticeColumns = 0;

  void Start();
  void AskColors();
  bool ReadAnswersWaiting();
  bool ReadOnce();
  bool KeyWaiting();
  void TakeAnswers();
  void AwaitAnswers(long waitMs);
  void AwaitFirstAnswers(const Console& console);
  void SettleQuery();
  void LoadEntry();
  void EnterModes();
  void LeaveModes();
  void Suspend();
  void OpenWakePipe();
  void CloseWakePipe();
  void CatchSignals();
  void ReleaseSignals();
  void RestoreOnEveryExit();
  void Stop();
  void Present(const Console& console);
  void PresentNotice();
  void TakeResize();
  void ThrowIfSignalled();
  void DrainWake();
  bool InputWaiting();
  void Wait(const Console& console, int milliseconds);
  bool Accepts(const Console& console, const DecodedKey& key, bool pasteAccepted);
  int DecoderWaitMs() const;

  static std::string Environment(const char* name);
  // Writes every byte, through signals and a terminal that takes them
  // slowly (a line left non-blocking by another program): until all are
  // out or the terminal is gone.
  static void WriteAll(int fd, std::string_view bytes);
};

}  // namespace nimbrel
