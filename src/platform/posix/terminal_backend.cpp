#include "platform/posix/terminal_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/exit_restore.h"
#include "platform/posix/terminal_caps.h"
#include "platform/posix/terminfo.h"
#include "platform/posix/tty_modes.h"
#include "platform/terminal/cap_expand.h"
#include "platform/terminal/color_query.h"
#include "platform/terminal/frame_writer.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen_text.h"
#include "platform/text_file.h"

namespace nimbrel {
namespace {

using Clock = std::chrono::steady_clock;

// What the signal handlers record. They do nothing else but poke the wake
// pipe, so a blocking wait notices at once; all drawing happens outside.
volatile sig_atomic_t gSignal = 0;
volatile sig_atomic_t gResized = 0;
volatile sig_atomic_t gSuspended = 0;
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
  if (gSignal == 0) gSignal = number;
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

// How long the first screen waits for the answers to the colour query,
// counted from asking: long enough for a terminal on this machine or the
// local network to answer, so that the first screen there is drawn in its
// colour mode at once, and too short to hold up a far one, which sees the
// first screen in the entry's colours and then a repaint.
constexpr long kFirstScreenWaitMs = 5;
// How long the way out waits for them: a terminal that answers nothing is
// given up on after this.
constexpr long kAnswerWaitMs = 100;

constexpr std::string_view kBracketedPasteOn = "\x1b[?2004h";
constexpr std::string_view kBracketedPasteOff = "\x1b[?2004l";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Writes every byte, through signals and a terminal that takes them slowly
// (a line left non-blocking by another program): until all are out or the
// terminal is gone.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return;
      struct pollfd out = {fd, POLLOUT, 0};
      if (poll(&out, 1, -1) < 0 && errno != EINTR) return;
      if (out.revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

struct TerminalBackend::State {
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

  // The colour query (ColorQuery): sent once, when the terminal is found
  // usable, and open until the device attributes come back, which every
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
  int noticeRows = 0, noticeColumns = 0;

  void Start();
  void AskColors();
  bool ReadAnswersWaiting();
  void TakeAnswers();
  void AwaitAnswers(long waitMs);
  void SettleQuery();
  void LoadEntry();
  void EnterModes();
  void LeaveModes();
  void Suspend();
  void OpenWakePipe();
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
};

// The terminal is set up at the first presentation: a program that ends
// before its first screen draws nothing on it. Its size comes from the
// line, its capabilities from terminfo and, for direct colour, from its
// answer to the colour query where that is back by kFirstScreenWaitMs
// after asking: the first screen is never held up longer.
void TerminalBackend::State::Start() {
  if (started) return;
  started = true;
  if (wake[0] < 0) OpenWakePipe();
  if (!signalsCaught) CatchSignals();
  LoadEntry();
  // What the writer may send depends on the line's modes (a line feed
  // that stays one), so raw mode comes first.
  if (!rawMode) rawMode = TtyEnterRaw(STDIN_FILENO, shellModes);
  caps = CurrentTerminalCaps(Environment("TERM"), Environment("COLORTERM"));
  AwaitAnswers(kFirstScreenWaitMs);
  TtySize(STDOUT_FILENO, rows, columns);
  caps.termRows = rows;
  caps.termColumns = columns;
  writer = std::make_unique<FrameWriter>(caps);
  RestoreOnEveryExit();
  EnterModes();
}

// Asks the terminal whether it shows direct colour, where neither
// COLORTERM nor the entry says and asking can do no harm
// (ColorQueryWanted). This is the one thing ever asked of the terminal
// (against the rule of asking nothing at start, which keeps a slow
// terminal from holding up the first screen: the answer is never waited
// for beyond kFirstScreenWaitMs). It is sent as soon as the terminal is
// known to be usable, before the file is read, so that a near terminal's
// answer is back for the first screen; on a far one the first screen goes
// out in the entry's colours and is drawn again in direct colour when the
// answer comes. The line is in raw mode from here, so the answer is never
// echoed, and it is given back on every way out.
void TerminalBackend::State::AskColors() {
  if (query != Query::kNotAsked) return;
  if (!ColorQueryWanted(Environment("TERM"), Environment("COLORTERM"))) return;
  query = Query::kClosed;  // asked once in the session, whatever comes of it
  OpenWakePipe();
  CatchSignals();
  rawMode = TtyEnterRaw(STDIN_FILENO, shellModes);
  if (!rawMode) return;
  RestoreOnEveryExit();
  WriteAll(STDOUT_FILENO, ColorQuery(Padded(TerminfoString("sgr0"), Padding{})));
  query = Query::kOpen;
  askedAt = Clock::now();
}

// Takes the answers until the query closes or waitMs have passed since
// asking, whichever comes first; a key typed meanwhile stays in the decoder.
void TerminalBackend::State::AwaitAnswers(long waitMs) {
  while (query == Query::kOpen) {
    const bool present = ReadAnswersWaiting();
    TakeAnswers();
    if (!present) return;
    const auto left =
        waitMs -
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - askedAt).count();
    if (query != Query::kOpen || left <= 0) return;
    struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return;
    if (ready == 0) return;
  }
}

// Whatever the terminal has sent already, into the decoder; nothing waits.
// False where the terminal has gone (the key loop then finds out again).
bool TerminalBackend::State::ReadAnswersWaiting() {
  unsigned char buffer[256];
  while (InputWaiting()) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 && errno == EAGAIN;
    lastByte = Clock::now();
    decoder.Feed(
        std::string_view(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n)));
  }
  return true;
}

// The answers the decoder took. A positive one while the query is open
// turns direct colour on: a new writer, which draws every cell again at
// the next frame. The device attributes close the query, so an answer
// after them (a terminal that answered twice) changes nothing.
void TerminalBackend::State::TakeAnswers() {
  while (decoder.HasAnswer()) {
    const TerminalAnswer answer = decoder.TakeAnswer();
    if (query != Query::kOpen) continue;
    if (answer.kind == TerminalAnswer::kAttributes) {
      query = Query::kClosed;
    } else if (ShowsDirectColor(answer) && !caps.directColor) {
      caps.directColor = true;
      if (writer) {
        caps.termRows = rows;
        caps.termColumns = columns;
        writer = std::make_unique<FrameWriter>(caps);
      }
    }
  }
}

// On the way out with the query still open: the answers still coming are
// read and dropped, for at most kAnswerWaitMs after asking, so that they
// do not reach the shell as typed text.
void TerminalBackend::State::SettleQuery() {
  AwaitAnswers(kAnswerWaitMs);
  query = Query::kClosed;
}

void TerminalBackend::State::LoadEntry() {
  if (entryLoaded) return;
  int error = 0;
  if (!TerminfoLoad(nullptr, STDOUT_FILENO, error)) {
    throw TerminalUnusable("nimbrel: cannot use the terminal type \"" + Environment("TERM") + "\"");
  }
  entryLoaded = true;
}

// The line in raw mode, the terminal in the program's modes. Pastes come
// bracketed, so the key decoder can keep them from acting as keys; a
// terminal without the mode ignores the request.
void TerminalBackend::State::EnterModes() {
  if (!rawMode) rawMode = TtyEnterRaw(STDIN_FILENO, shellModes);
  writer->Enter(setUp);
  setUp += kBracketedPasteOn;
  tooSmall = false;
  running = true;
}

// Everything EnterModes changed, undone; the program's screen put away.
void TerminalBackend::State::LeaveModes() {
  if (!running) return;
  running = false;
  frame.clear();
  frame += kBracketedPasteOff;
  writer->Restore(frame);
  setUp.clear();
  WriteAll(STDOUT_FILENO, frame);
  if (rawMode) TtyRestore(STDIN_FILENO, shellModes);
  rawMode = false;
}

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

// Any way out that skips Close (exit, an uncaught exception) still gives
// the terminal back.
void TerminalBackend::State::RestoreOnEveryExit() {
  ExitRestoreWatch(this, [](void* state) { static_cast<State*>(state)->Stop(); });
}

// Undoes whatever Start did, also when it stopped half-way.
void TerminalBackend::State::Stop() {
  if (closed || (!started && query == Query::kNotAsked)) return;
  closed = true;
  SettleQuery();
  LeaveModes();
  if (rawMode) TtyRestore(STDIN_FILENO, shellModes);  // asked, but no screen drawn
  rawMode = false;
  ReleaseSignals();
  if (entryLoaded) TerminfoUnload();
  entryLoaded = false;
  gWakeWrite = -1;
  for (int& fd : wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  ExitRestoreForget(this);
}

void TerminalBackend::State::ThrowIfSignalled() {
  if (gSignal != 0) throw EndSignal{gSignal};
}

void TerminalBackend::State::DrainWake() {
  char buffer[64];
  while (wake[0] >= 0 && read(wake[0], buffer, sizeof buffer) > 0) {
  }
}

bool TerminalBackend::State::InputWaiting() {
  struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

void TerminalBackend::State::TakeResize() {
  if (!gResized) return;
  gResized = 0;
  TtySize(STDOUT_FILENO, rows, columns);
  // After a resize the terminal may hold anything: draw every cell again.
  writer->Resize(rows, columns);
}

void TerminalBackend::State::PresentNotice() {
  if (tooSmall && noticeRows == rows && noticeColumns == columns) return;
  tooSmall = true;
  noticeRows = rows;
  noticeColumns = columns;
  char size[64];
  std::snprintf(size, sizeof size, "This terminal is %dx%d.", columns, rows);
  // Short lines, so that even a narrow terminal shows them whole; what
  // does not fit is cut.
  const std::string notice[] = {"Nimbrel needs a terminal of 80x25", "(80 columns, 25 rows).", size,
                                "Make it larger to go on."};
  writer->Notice(notice, 4, frame);
}

void TerminalBackend::State::Present(const Console& console) {
  ThrowIfSignalled();
  Start();
  TakeResize();
  // The whole frame in one write, behind the set-up if that is still to
  // go: it arrives as one piece.
  frame.clear();
  frame.swap(setUp);
  if (rows < kScreenRows || columns < kScreenColumns) {
    PresentNotice();
  } else {
    tooSmall = false;
    writer->Frame(console, frame);
  }
  // Each bell character written since the last presentation rings once.
  for (; bellsRung != console.bellCount; ++bellsRung) writer->Bell(frame);
  if (!frame.empty()) WriteAll(STDOUT_FILENO, frame);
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

TerminalBackend::TerminalBackend() : state_(std::make_unique<State>()) {}

TerminalBackend::~TerminalBackend() { state_->Stop(); }

// Whether a decoded key reaches the program. While the too-small notice
// hides the screen nothing may act unseen: each key, and each paste as a
// whole, is dropped with one bell.
bool TerminalBackend::State::Accepts(const Console& console, const DecodedKey& key,
                                     bool pasteAccepted) {
  TakeResize();
  if (rows < kScreenRows || columns < kScreenColumns) {
    Present(console);  // the notice first, then the bell
    if (key.source != DecodedKey::kPasted) {
      frame.clear();
      writer->Bell(frame);
      WriteAll(STDOUT_FILENO, frame);
    }
    return false;
  }
  return key.source == DecodedKey::kTyped || (key.source == DecodedKey::kPasted && pasteAccepted);
}

// Milliseconds left until the decoder's quiet limit runs out, or -1.
int TerminalBackend::State::DecoderWaitMs() const {
  const int limit = decoder.QuietLimitMs();
  if (limit < 0) return -1;
  const auto quiet =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastByte).count();
  return quiet >= limit ? 0 : static_cast<int>(limit - quiet);
}

std::uint16_t TerminalBackend::ReadKeyWord(const Console& console, bool pasteAccepted) {
  State& s = *state_;
  s.Start();
  unsigned char buffer[256];
  for (;;) {
    s.ThrowIfSignalled();
    if (gSuspended) s.Suspend();
    if (s.decoder.HasKey()) {
      const DecodedKey key = s.decoder.TakeKey();
      if (key.source == DecodedKey::kPasteStart) ++s.pastes;
      if (s.Accepts(console, key, pasteAccepted)) {
        s.lastKeyPaste = key.source == DecodedKey::kPasted ? s.pastes : 0;
        return key.word;
      }
      continue;
    }
    // A burst of keys is worked off before the screen goes out.
    if (gResized || !s.InputWaiting()) s.Present(console);
    const int waitMs = s.DecoderWaitMs();
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
    const int ready = poll(fds, s.wake[0] >= 0 ? 2 : 1, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw EndSignal{SIGHUP};
    }
    if (ready == 0) {
      s.decoder.Timeout();
      s.TakeAnswers();
      continue;
    }
    if (s.wake[0] >= 0 && (fds[1].revents & POLLIN)) s.DrainWake();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // The terminal went away: end as a hang-up does.
      if (n <= 0) throw EndSignal{SIGHUP};
      s.lastByte = Clock::now();
      s.decoder.Feed(
          std::string_view(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n)));
    }
    s.TakeAnswers();
  }
}

std::uint32_t TerminalBackend::PasteOfLastKey() const { return state_->lastKeyPaste; }

void TerminalBackend::Tone(const Console& console, int hertz, int milliseconds) {
  State& s = *state_;
  s.Present(console);
  s.frame.clear();
  s.writer->Tone(hertz, milliseconds, s.frame);
  WriteAll(STDOUT_FILENO, s.frame);
  s.Wait(console, milliseconds);
}

void TerminalBackend::Pause(const Console& console, int milliseconds) {
  State& s = *state_;
  s.Present(console);
  s.Wait(console, milliseconds);
}

void TerminalBackend::Present(const Console& console) { state_->Present(console); }

bool TerminalBackend::CanRun(std::string& reason) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    reason = "nimbrel: standard input and output must be a terminal";
    return false;
  }
  // Looks the terminal type up in the terminfo database; nothing is sent.
  // The entry stays loaded for the run.
  const std::string term = Environment("TERM");
  if (term.empty()) {
    reason = "nimbrel: TERM is not set: it must name the terminal's type (such as xterm)";
    return false;
  }
  // Built by appending: g++ 12 at -O3 warns falsely of an overlap for
  // a literal + string + literal.
  std::string named = "\"";
  named += term;
  named += '"';
  int error = 0;
  if (!TerminfoLoad(nullptr, STDOUT_FILENO, error)) {
    // A hard-copy entry (error 1) cannot place the cursor. Otherwise the
    // entry may be there but unreadable (too many open files among the
    // reasons); an unknown one and a generic one are refused alike.
    std::string entry;
    const int readError = error == 1 ? 0 : TerminfoEntryError(term, entry);
    if (readError == EMFILE || readError == ENFILE) {
      throw FileError(kErrorTooManyOpenFiles,
                      "cannot open " + entry + ": " + std::strerror(readError));
    }
    if (readError != 0) {
      reason = "nimbrel: cannot read the terminfo entry " + entry + " for TERM " + named + ": " +
               std::strerror(readError);
    } else {
      reason = error == 1 ? "nimbrel: the terminal type " + named + " cannot place the cursor"
                          : "nimbrel: unknown terminal type " + named;
    }
    return false;
  }
  // The screen is drawn by placing the cursor: a terminal that can't (dumb,
  // hard-copy or generic entries) would show it in pieces.
  if (TerminfoString("cup").empty() || TerminfoFlag("hc") || TerminfoFlag("gn")) {
    TerminfoUnload();
    reason = "nimbrel: the terminal type " + named + " cannot place the cursor";
    return false;
  }
  state_->entryLoaded = true;
  state_->AskColors();
  return true;
}

void TerminalBackend::Close(const Console& console) {
  State& s = *state_;
  if (s.closed) return;
  const bool unusable = s.started && !s.running;
  s.Stop();
  s.closed = true;
  // A terminal it could not set up is left as it was.
  if (unusable) return;
  // What the program wrote last stays on the terminal, as on the PC.
  const std::string text = ConsoleLeftoverText(console);
  std::fflush(stdout);
  WriteAll(STDOUT_FILENO, text);
}

}  // namespace nimbrel
