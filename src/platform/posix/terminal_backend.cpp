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

#include "platform/end_signal.h"
#include "platform/exit_restore.h"
#include "platform/posix/terminal_caps.h"
#include "platform/posix/terminal_state.h"
#include "platform/posix/terminfo.h"
#include "platform/posix/tty_modes.h"
#include "platform/terminal/frame_writer.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen_text.h"
#include "platform/text_file.h"

namespace nimbrel {
namespace {

constexpr std::string_view kBracketedPasteOn = "\x1b[?2004h";
constexpr std::string_view kBracketedPasteOff = "\x1b[?2004l";

}  // namespace

std::string TerminalBackend::State::Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A terminal that holds its output (Ctrl-S, a stalled link) holds the write.
// Once an end signal is noted (it interrupts the write, or came before it)
// the terminal is waited for this long at most, the rest of the write given
// up, so the program goes on to end as at any other moment and its way out
// is never held: the write goes on without blocking (the line's own flags
// given back after it).
constexpr int kHeldTerminalMs = 1000;

namespace {

class NonBlockingWhileEnding {
 public:
  explicit NonBlockingWhileEnding(int fd) : fd_(fd) {}
  ~NonBlockingWhileEnding() {
    if (flags_ >= 0) fcntl(fd_, F_SETFL, flags_);
  }
  // Called with an end signal noted; the first call makes the write
  // non-blocking.
  void Begin() {
    if (flags_ >= 0) return;
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) != 0) return;
    if (fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0) flags_ = flags;
  }

 private:
  int fd_;
  int flags_ = -1;
};

}  // namespace

void TerminalBackend::State::WriteAll(int fd, std::string_view bytes) {
  NonBlockingWhileEnding ending(fd);
  while (!bytes.empty()) {
    if (NotedEndSignal() != 0) ending.Begin();
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return;
    struct pollfd out = {fd, POLLOUT, 0};
    const int ready = poll(&out, 1, NotedEndSignal() != 0 ? kHeldTerminalMs : -1);
    if (ready == 0 || (ready < 0 && errno != EINTR)) return;
    if (ready > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL))) return;
  }
}

// The terminal is set up at the first presentation: a program that ends
// before its first screen (a file refused, a backup that can't be made)
// draws nothing on it and asks it nothing. Its size comes from the line,
// its capabilities from terminfo and, for direct colour, from its answer to
// the colour query, awaited at most kFirstScreenWaitMs.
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
  TtySize(STDOUT_FILENO, rows, columns);
  caps.termRows = rows;
  caps.termColumns = columns;
  RestoreOnEveryExit();
  // The query goes out before the writer is built and the first frame
  // worked out, so that its answer is on its way meanwhile.
  FrameWriter::AppendEnter(caps, setUp);
  setUp += kBracketedPasteOn;
  AskColors();
  writer = std::make_unique<FrameWriter>(caps);
  tooSmall = false;
  running = true;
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

// Any way out that skips Close (exit, an uncaught exception) still gives
// the terminal back.
void TerminalBackend::State::RestoreOnEveryExit() {
  ExitRestoreWatch(this, [](void* state) { static_cast<State*>(state)->Stop(); });
}

// Undoes whatever Start did, also when it stopped half-way.
void TerminalBackend::State::Stop() {
  if (closed || !started) return;
  closed = true;
  SettleQuery();
  LeaveModes();
  if (rawMode) TtyRestore(STDIN_FILENO, shellModes);  // set up half-way
  rawMode = false;
  ReleaseSignals();
  if (entryLoaded) TerminfoUnload();
  entryLoaded = false;
  CloseWakePipe();
  ExitRestoreForget(this);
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
  if (query == Query::kOpen && !framesOut) AwaitFirstAnswers(console);
  framesOut = true;
  // Each bell character written since the last presentation rings once.
  for (; bellsRung != console.bellCount; ++bellsRung) writer->Bell(frame);
  if (!frame.empty()) WriteAll(STDOUT_FILENO, frame);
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
      s.lastByte = State::Clock::now();
      s.decoder.Feed(
          std::string_view(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n)));
    }
    s.TakeAnswers();
  }
}

std::uint32_t TerminalBackend::PasteOfLastKey() const { return state_->lastKeyPaste; }

// A tone while a typed key already waits is left out: keys held at an end
// of the list, or at a full line, would otherwise queue behind the tones'
// time without bound. The key acts as soon as it is read.
void TerminalBackend::Tone(const Console& console, int hertz, int milliseconds) {
  State& s = *state_;
  s.ThrowIfSignalled();
  if (s.started && s.KeyWaiting()) return;
  s.Present(console);
  s.frame.clear();
  s.writer->Tone(hertz, milliseconds, s.frame);
  State::WriteAll(STDOUT_FILENO, s.frame);
  s.Wait(console, milliseconds);
}

void TerminalBackend::Pause(const Console& console, int milliseconds) {
  State& s = *state_;
  s.Present(console);
  s.Wait(console, milliseconds);
}

void TerminalBackend::Present(const Console& console) { state_->Present(console); }
// The set-up, with the colour query where one is asked: its answer is on
// its way while the caller goes on to the first frame.
void TerminalBackend::Prepare() { state_->Start(); }

bool TerminalBackend::CanRun(std::string& reason) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    reason = "nimbrel: standard input and output must be a terminal";
    return false;
  }
  // Looks the terminal type up in the terminfo database; nothing is sent.
  // The entry stays loaded for the run.
  const std::string term = State::Environment("TERM");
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
  State::WriteAll(STDOUT_FILENO, text);
}

}  // namespace nimbrel
