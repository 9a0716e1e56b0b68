#include "platform/posix/terminal_state.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>

#include "platform/posix/terminal_caps.h"
#include "platform/terminal/color_query.h"

namespace nimbrel {
namespace {

// How long the first screen waits for the terminal's answers to the colour
// query, counted from asking. Every common terminal answers the device
// attributes, near or over a link, well within this: its first screen is
// then drawn in the colours it shows, with no repaint. Only a terminal that
// answers nothing pays it, once.
constexpr long kFirstScreenWaitMs = 50;
// How long the way out waits for them: a terminal that answers nothing is
// given up on after this.
constexpr long kAnswerWaitMs = 100;

}  // namespace

// Asks the terminal whether it shows direct colour, where neither
// COLORTERM nor the entry says and asking can do no harm
// (ColorQueryWanted). It is the one thing ever asked of the terminal, and
// only once the file is accepted and LANGUAGE.BAK made, still empty (the
// program Prepares the backend then): it goes out behind the switch to the
// program's own screen and is cleared away in the same write, so a
// terminal that shows what it doesn't parse as text (PuTTY, GNU screen)
// shows nothing of it, and the clear is in the pen the query left reset.
// The first screen then waits for the answers, at most kFirstScreenWaitMs;
// one that comes later still counts, with a repaint. The line is in raw
// mode, so no answer is echoed.
void TerminalBackend::State::AskColors() {
  if (query != Query::kNotAsked) return;
  query = Query::kClosed;  // asked once in the session, whatever comes of it
  if (!rawMode || !ColorQueryWanted(Environment("TERM"), Environment("COLORTERM"))) return;
  setUp += ColorQuery(caps.resetAttributes);
  setUp += caps.clearScreen;
  WriteAll(STDOUT_FILENO, setUp);
  setUp.clear();
  query = Query::kOpen;
  askedAt = Clock::now();
}

// The first frame, worked out while the answers travel, waits for them;
// where they turn direct colour on it is worked out again by the new
// writer.
void TerminalBackend::State::AwaitFirstAnswers(const Console& console) {
  const bool direct = caps.directColor;
  AwaitAnswers(kFirstScreenWaitMs);
  if (caps.directColor == direct || tooSmall) return;
  frame.clear();
  writer->Frame(console, frame);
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
  while (InputWaiting()) {
    if (!ReadOnce()) return false;
  }
  return true;
}

// One read of what the terminal sent, into the decoder. False where the
// terminal has gone.
bool TerminalBackend::State::ReadOnce() {
  unsigned char buffer[256];
  ssize_t n;
  do {
    n = read(STDIN_FILENO, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return n < 0 && errno == EAGAIN;
  lastByte = Clock::now();
  decoder.Feed(
      std::string_view(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n)));
  return true;
}

// Whether a typed key already waits: in the decoder, or among the bytes
// the terminal has sent (one read's worth is taken in to see; the rest
// stays for the key loop).
bool TerminalBackend::State::KeyWaiting() {
  if (!decoder.HasTypedKey() && InputWaiting()) {
    ReadOnce();
    TakeAnswers();
  }
  return decoder.HasTypedKey();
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

bool TerminalBackend::State::InputWaiting() {
  struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

// Milliseconds left until the decoder's quiet limit runs out, or -1.
int TerminalBackend::State::DecoderWaitMs() const {
  const int limit = decoder.QuietLimitMs();
  if (limit < 0) return -1;
  const auto quiet =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastByte).count();
  return quiet >= limit ? 0 : static_cast<int>(limit - quiet);
}

}  // namespace nimbrel
