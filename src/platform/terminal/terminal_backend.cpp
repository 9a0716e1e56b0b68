#include "platform/terminal/terminal_backend.h"

#include <curses.h>
#include <term.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#include "platform/terminal/attribute_colors.h"
#include "platform/cp437.h"
#include "platform/terminal/frame_writer.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen_text.h"

namespace nimbrel {
namespace {

using Clock = std::chrono::steady_clock;

// What the signal handlers record. They do nothing else but poke the wake
// pipe, so a blocking wait notices at once; all drawing happens outside.
volatile sig_atomic_t gSignal = 0;
volatile sig_atomic_t gResized = 0;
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

// The signals that end the program: they unwind it, unsaved, through the
// ordinary exit path. SIGINT only comes from outside (raw mode makes Ctrl+C
// a key), but deserves the same tidy end.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

constexpr std::string_view kBracketedPasteOn = "\x1b[?2004h";
constexpr std::string_view kBracketedPasteOff = "\x1b[?2004l";

bool Utf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::string_view(codeset) == "UTF-8";
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

struct TerminalBackend::State {
  bool started = false;
  bool closed = false;
  SCREEN* screen = nullptr;
  int wake[2] = {-1, -1};
  struct sigaction previous[4] = {};  // the end signals, then SIGWINCH

  KeyDecoder decoder;
  Clock::time_point lastByte{};

  // Knows what the terminal shows, so each frame sends only what changed.
  std::unique_ptr<FrameWriter> writer;
  std::string frame;
  std::uint32_t bellsRung = 0;
  bool tooSmall = false;
  int noticeRows = 0, noticeColumns = 0;

  void Start();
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

namespace {
// The backend whose curses is running, and how to stop it.
void* gActive = nullptr;
void (*gStopActive)(void*) = nullptr;
bool gAtExitSet = false;
std::terminate_handler gPreviousTerminate = nullptr;

// Any way out that skips Close still gives the terminal back.
void RestoreOnExit() {
  if (gActive != nullptr) gStopActive(gActive);
}
void RestoreOnTerminate() {
  RestoreOnExit();
  if (gPreviousTerminate != nullptr) gPreviousTerminate();
  std::abort();
}
}  // namespace

void TerminalBackend::State::Start() {
  if (started) return;
  started = true;

  std::setlocale(LC_CTYPE, "");
  // The glyphs go out as UTF-8; a C or POSIX locale would make curses
  // replace them all.
  if (!Utf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");

  if (pipe(wake) == 0) {
    for (int fd : wake) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    gWakeWrite = wake[1];
  }
  // Installed before curses starts, so curses keeps its own handlers out:
  // it would redraw or exit from inside a handler.
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnEndSignal;
  for (int i = 0; i < 3; ++i) sigaction(kEndSignals[i], &action, &previous[i]);
  action.sa_handler = OnResize;
  sigaction(SIGWINCH, &action, &previous[3]);

  screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    const char* term = std::getenv("TERM");
    std::fprintf(stderr, "nimbrel: cannot use the terminal type \"%s\"\n", term ? term : "");
    std::exit(1);
  }
  gActive = this;
  gStopActive = [](void* state) { static_cast<State*>(state)->Stop(); };
  if (!gAtExitSet) {
    gAtExitSet = true;
    std::atexit(RestoreOnExit);
    gPreviousTerminate = std::set_terminate(RestoreOnTerminate);
  }

  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // the key decoder reads the raw bytes itself
  intrflush(stdscr, FALSE);
  typeahead(-1);          // we decide when to draw; curses must not stop half-way
  idlok(stdscr, TRUE);    // let curses scroll regions and insert/delete lines
  idcok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  // Enter must arrive as 13 and bytes must keep their eighth bit, whatever
  // the terminal's settings were.
  struct termios modes;
  if (tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_iflag &= ~(ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    def_prog_mode();
  }

  // Curses sets the terminal up and takes it back; the frames themselves
  // are written straight from its terminfo strings (see FrameWriter), so no
  // colour pairs are needed. Its set-up (on the Linux console: character
  // set, scroll region, pen, insert mode, margins) waits in its buffer until
  // something flushes it; it goes out now, before the writer takes over,
  // and curses writes nothing more until it ends. Every later byte goes
  // through the writer, which knows what the terminal holds.
  refresh();
  const char* term = std::getenv("TERM");
  const char* colorTerm = std::getenv("COLORTERM");
  writer = std::make_unique<FrameWriter>(
      CurrentTerminalCaps(term ? term : "", colorTerm ? colorTerm : ""));
  // Pastes come bracketed, so the key decoder can keep them from acting as
  // keys; a terminal without the mode ignores the request.
  WriteAll(STDOUT_FILENO, kBracketedPasteOn);
}

void TerminalBackend::State::Stop() {
  if (!started || closed) return;
  closed = true;
  WriteAll(STDOUT_FILENO, kBracketedPasteOff);
  // Region, pen, cursor and bell as curses expects to find them when it ends.
  frame.clear();
  writer->Restore(frame);
  WriteAll(STDOUT_FILENO, frame);
  endwin();
  delscreen(screen);
  screen = nullptr;
  for (int i = 0; i < 3; ++i) sigaction(kEndSignals[i], &previous[i], nullptr);
  sigaction(SIGWINCH, &previous[3], nullptr);
  gWakeWrite = -1;
  for (int& fd : wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (gActive == this) gActive = nullptr;
}

void TerminalBackend::State::ThrowIfSignalled() {
  if (gSignal != 0) throw TerminalSignal{gSignal};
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
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  // After a resize the terminal may hold anything: draw every cell again.
  writer->Resize(LINES, COLS);
}

void TerminalBackend::State::PresentNotice() {
  if (tooSmall && noticeRows == LINES && noticeColumns == COLS) return;
  tooSmall = true;
  noticeRows = LINES;
  noticeColumns = COLS;
  char size[64];
  std::snprintf(size, sizeof size, "This terminal is %dx%d.", COLS, LINES);
  // Short lines, so that even a narrow terminal shows them whole; what
  // does not fit is cut.
  const std::string notice[] = {"Nimbrel needs a terminal of 80x25", "(80 columns, 25 rows).",
                                size, "Make it larger to go on."};
  frame.clear();
  writer->Notice(notice, 4, frame);
  WriteAll(STDOUT_FILENO, frame);
}

void TerminalBackend::State::Present(const Console& console) {
  Start();
  TakeResize();
  if (LINES < kScreenRows || COLS < kScreenColumns) {
    PresentNotice();
  } else {
    tooSmall = false;
    // The whole frame in one write: it arrives as one piece.
    frame.clear();
    writer->Frame(console, frame);
    WriteAll(STDOUT_FILENO, frame);
  }
  // Each bell character written since the last presentation rings once.
  if (bellsRung != console.bellCount) {
    frame.clear();
    for (; bellsRung != console.bellCount; ++bellsRung) writer->Bell(frame);
    WriteAll(STDOUT_FILENO, frame);
  }
}

// Sleeps for real, keeping the screen right through resizes and ending on
// an end signal; typed keys stay waiting for the next read.
void TerminalBackend::State::Wait(const Console& console, int milliseconds) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    ThrowIfSignalled();
    if (gResized) Present(console);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    struct pollfd fd = {wake[0], POLLIN, 0};
    if (poll(&fd, wake[0] >= 0 ? 1 : 0, static_cast<int>(left)) > 0) DrainWake();
  }
}

TerminalBackend::TerminalBackend() : state_(std::make_unique<State>()) {}

TerminalBackend::~TerminalBackend() { state_->Stop(); }

// Whether a decoded key reaches the program. While the too-small notice
// hides the screen nothing may act unseen: each key, and each paste as a
// whole, is dropped with one bell.
bool TerminalBackend::State::Accepts(const Console& console, const DecodedKey& key,
                                     bool pasteAccepted) {
  TakeResize();
  if (LINES < kScreenRows || COLS < kScreenColumns) {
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
    if (s.decoder.HasKey()) {
      const DecodedKey key = s.decoder.TakeKey();
      if (s.Accepts(console, key, pasteAccepted)) return key.word;
      continue;
    }
    // A burst of keys is worked off before the screen goes out.
    if (gResized || !s.InputWaiting()) s.Present(console);
    const int waitMs = s.DecoderWaitMs();
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
    const int ready = poll(fds, s.wake[0] >= 0 ? 2 : 1, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw TerminalSignal{SIGHUP};
    }
    if (ready == 0) {
      s.decoder.Timeout();
      continue;
    }
    if (s.wake[0] >= 0 && (fds[1].revents & POLLIN)) s.DrainWake();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // The terminal went away: end as a hang-up does.
      if (n <= 0) throw TerminalSignal{SIGHUP};
      s.lastByte = Clock::now();
      s.decoder.Feed(std::string_view(reinterpret_cast<const char*>(buffer),
                                      static_cast<std::size_t>(n)));
    }
  }
}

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
  const char* term = std::getenv("TERM");
  const std::string named = std::string("\"") + (term ? term : "") + "\"";
  // The screen is drawn by placing the cursor: a terminal that can't (dumb,
  // hard-copy or generic entries) would show it in pieces. Curses itself
  // refuses hard-copy ones (error 1) and, like an unknown type, generic ones.
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
    reason = error == 1 ? "nimbrel: the terminal type " + named + " cannot place the cursor"
                        : "nimbrel: unknown terminal type " + named;
    return false;
  }
  const char* cup = tigetstr("cup");
  const bool placesCursor = cup != nullptr && cup != reinterpret_cast<char*>(-1) && *cup != 0 &&
                            tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
  del_curterm(cur_term);
  cur_term = nullptr;
  if (!placesCursor) {
    reason = "nimbrel: the terminal type " + named + " cannot place the cursor";
    return false;
  }
  return true;
}

void TerminalBackend::Close(const Console& console) {
  State& s = *state_;
  if (s.closed) return;
  s.Stop();
  s.closed = true;
  // What the program wrote last stays on the terminal, as on the PC.
  const std::string text = ConsoleLeftoverText(console);
  std::fflush(stdout);
  WriteAll(STDOUT_FILENO, text);
}

}  // namespace nimbrel
