/*
 * Runs a program on a pseudo-terminal and plays the terminal for it. Pump is the centre: it waits
 * on the master side, records what arrives and feeds it to libvterm, whose callbacks note drawn
 * rows and scrolls and queue the answers to the program's queries. AwaitQuiet, WaitExit and a
 * blocked Send work by calling Pump, and the screen moves on only while it runs. Snapshot and
 * RowText show the output fed so far.
 */
#include "pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/cp437.h"

namespace nimbrel::bench {

namespace {

// The default test comes first, since libvterm marks a default colour with a flag beside its
// indexed or RGB kind. Direct colours start at kDirectBase, clear of the indexes 0 to 255: red
// 255, green 128, blue 0 gives 1000 + 16711680 + 32768 = 16745448.
int ColorIndex(const VTermColor& color) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&color) || VTERM_COLOR_IS_DEFAULT_BG(&color)) return kDefaultColor;
  if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
  return kDirectBase + color.rgb.red * 65536 + color.rgb.green * 256 + color.rgb.blue;
}

}  // namespace

struct PtyTerminalCallbacks {
  static int Damage(VTermRect rect, void* user) {
    auto* self = static_cast<PtyTerminal*>(user);
    // libvterm's rows start at 0 and end_row is exclusive, so a rect from 4 to 6 marks rows 5 and
    // 6.
    for (int row = rect.start_row; row < rect.end_row; ++row) self->damaged_.insert(row + 1);
    return 1;
  }
  static int MoveRect(VTermRect, VTermRect, void* user) {
    ++static_cast<PtyTerminal*>(user)->scrolls_;
    // A nonzero result tells libvterm the move is dealt with; on 0 it would report the moved area
    // as damage too, and scrolled rows would count as drawn.
    return 1;
  }
  static void Answer(const char* bytes, size_t length, void* user) {
    auto* self = static_cast<PtyTerminal*>(user);
    const std::string_view answer(bytes, length);
    // Tested before silent_, so KeyBytes still gets its bytes after AnswerNothing.
    if (self->capture_ != nullptr) {
      self->capture_->append(answer);
      return;
    }
    // libvterm gives an RGB colour back to DECRQSS, which would turn the
    // program's start-up colour query into direct colour: its device
    // strings (ESC P ... ESC \, which it gives in several pieces) are
    // dropped, so the terminal answers as one without direct colour, the
    // device attributes alone, and each run's colour mode is the one
    // COLORTERM sets.
    if (self->silent_) return;
    if (answer.starts_with("\x1bP")) self->inDeviceString_ = true;
    if (self->inDeviceString_) {
      // The flag falls before the return below, so the closing piece is dropped with its string
      // and the next answer gets through.
      if (answer.find("\x1b\\") != std::string_view::npos) self->inDeviceString_ = false;
      if (!self->directColor_) return;
    }
    // Queued even with no delay; the call that follows then sends it at once.
    self->pending_.emplace_back(Clock::now() + self->answerDelay_, std::string(answer));
    self->SendDueAnswers();
  }
};

namespace {
// libvterm keeps the pointer to this table, so it must outlive every terminal. Events with a null
// entry are not reported.
VTermScreenCallbacks kCallbacks = {PtyTerminalCallbacks::Damage,
                                   PtyTerminalCallbacks::MoveRect,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
}  // namespace

PtyTerminal::PtyTerminal(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& extraEnv) {
  vterm_ = vterm_new(kTermRows, kTermColumns);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, PtyTerminalCallbacks::Answer, this);
  screen_ = vterm_obtain_screen(vterm_);
  state_ = vterm_obtain_state(vterm_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  // Damage is reported as it happens, cell by cell; a coarser setting would widen it or hold it
  // back until a flush.
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_CELL);
  vterm_screen_reset(screen_, 1);

  // Everything the child needs is built before the fork.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  // These pointers lead into the strings of args, which must not change before execve.
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  // This replaces the caller's environment altogether, so a run does not depend on the shell it
  // was started from.
  std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                  "HOME=" + cwd, "PATH=/usr/bin:/bin"};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  struct winsize size {};
  size.ws_row = kTermRows;
  size.ws_col = kTermColumns;

  started_ = Clock::now();
  lastByte_ = started_;
  child_ = forkpty(&master_, nullptr, nullptr, &size);
  if (child_ < 0) throw std::runtime_error("forkpty failed");
  if (child_ == 0) {
    // The child leaves by _exit so that it does not run the parent's exit handlers or flush its
    // copied buffers. A failed chdir shows as status 126 and a failed execve as 127. execve does
    // not search PATH, and a relative argv[0] is taken from cwd.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  // Without O_NONBLOCK the read loop in Pump would hang once it had emptied the terminal instead
  // of ending on EAGAIN.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtyTerminal::~PtyTerminal() {
  // Once the child is reaped its process id may belong to another process, so it must not be
  // signalled.
  if (child_ > 0 && !reaped_) {
    kill(child_, SIGKILL);
    int status;
    waitpid(child_, &status, 0);
  }
  if (master_ >= 0) close(master_);
  vterm_free(vterm_);
}

void PtyTerminal::SendDueAnswers() {
  const Clock::time_point now = Clock::now();
  std::size_t due = 0;
  // Answers go out in the order they were queued; the first one not yet due stops the loop and
  // holds back those behind it.
  for (; due < pending_.size() && pending_[due].first <= now; ++due) {
    const std::string& bytes = pending_[due].second;
    if (master_ >= 0) [[maybe_unused]]
      ssize_t ignored = write(master_, bytes.data(), bytes.size());
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(due));
}

int PtyTerminal::MsToNextAnswer(int timeoutMs) const {
  if (pending_.empty()) return timeoutMs;
  // The cast drops the fraction, so 1 is added to wake after the answer is due: 2.7 ms left waits
  // 3 ms, not 2. A time well past comes out negative and is raised to 0.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(pending_.front().first - Clock::now())
          .count() +
      1;
  const int wait = static_cast<int>(std::max<long>(left, 0));
  // A negative timeout means no limit to poll, so the answer's wait alone counts.
  return timeoutMs < 0 ? wait : std::min(timeoutMs, wait);
}

bool PtyTerminal::Pump(int timeoutMs) {
  if (closed_) return false;
  struct pollfd fd = {master_, POLLIN, 0};
  // A wait ends early to send an answer that is due, then goes on.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  int ready;
  for (;;) {
    ready = poll(&fd, 1, MsToNextAnswer(timeoutMs));
    SendDueAnswers();
    if (ready != 0 || Clock::now() >= end) break;
    // Only the time left is waited for, so sending answers does not lengthen the whole wait.
    timeoutMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
  }
  if (ready < 0 && errno != EINTR) {
    closed_ = true;
    return false;
  }
  // A timeout or a signal leaves the terminal open, so the caller may pump again.
  if (ready <= 0) return true;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      lastByte_ = Clock::now();
      output_.append(buffer, static_cast<std::size_t>(n));
      // The callbacks run inside this call, so damage, scrolls and answers are up to date when it
      // returns.
      vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    closed_ = true;  // EIO: the program's side is closed
    return false;
  }
}

void PtyTerminal::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The input buffer is full: reading the program's output meanwhile keeps both sides from
      // waiting on each other.
      Pump(1);
    } else {
      return;
    }
  }
}

std::string PtyTerminal::KeyBytes(Key key) {
  std::string bytes;
  // vterm_keyboard_key hands its bytes to Answer before it returns, so capture_ is needed for this
  // one call only. Nothing reaches the program; the caller passes the result to Send. Down, for
  // instance, is ESC [ B, or ESC O B in application-cursor mode.
  capture_ = &bytes;
  vterm_keyboard_key(vterm_,
                     key == Key::kDown ? VTERM_KEY_DOWN
                     : key == Key::kUp ? VTERM_KEY_UP
                                       : VTERM_KEY_PAGEDOWN,
                     VTERM_MOD_NONE);
  capture_ = nullptr;
  return bytes;
}

bool PtyTerminal::AwaitQuiet(int firstMs, int quietMs) {
  const std::size_t before = output_.size();
  const auto deadline = Clock::now() + std::chrono::milliseconds(firstMs);
  while (output_.size() == before) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Pump can return early without output, so the time left is worked out anew each round. If the
    // terminal closes, what came with the close still counts.
    if (left <= 0 || !Pump(static_cast<int>(left))) return output_.size() != before;
  }
  for (;;) {
    const std::size_t seen = output_.size();
    // Each arrival starts a new wait of quietMs; a closed terminal counts as quiet.
    if (!Pump(quietMs) || output_.size() == seen) return true;
  }
}

TermScreen PtyTerminal::Snapshot() const {
  TermScreen s;
  for (int row = 0; row < kTermRows; ++row) {
    for (int column = 0; column < kTermColumns; ++column) {
      VTermScreenCell cell;
      if (!vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell)) continue;
      TermCell& out = s.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
      // An erased cell has no character and is taken as a blank, so it compares equal to a written
      // space.
      out.glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
      out.pen.foreground = ColorIndex(cell.fg);
      out.pen.background = ColorIndex(cell.bg);
      out.pen.bold = cell.attrs.bold;
      out.pen.blink = cell.attrs.blink;
      out.pen.reverse = cell.attrs.reverse;
    }
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  s.cursorRow = cursor.row + 1;
  s.cursorColumn = cursor.col + 1;
  VTermValue value;
  // The pen is read from the state, not from a cell, because an SGR may have changed it with
  // nothing drawn since.
  vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &value);
  s.pen.foreground = ColorIndex(value.color);
  vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &value);
  s.pen.background = ColorIndex(value.color);
  vterm_state_get_penattr(state_, VTERM_ATTR_BOLD, &value);
  s.pen.bold = value.boolean;
  vterm_state_get_penattr(state_, VTERM_ATTR_BLINK, &value);
  s.pen.blink = value.boolean;
  vterm_state_get_penattr(state_, VTERM_ATTR_REVERSE, &value);
  s.pen.reverse = value.boolean;
  return s;
}

std::string PtyTerminal::RowText(int row) const {
  std::string out;
  std::size_t keep = 0;
  for (int column = 0; column < kTermColumns; ++column) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
    const std::uint32_t cp = cell.chars[0] == 0 ? ' ' : cell.chars[0];
    AppendUtf8(out, static_cast<char32_t>(cp));
    // keep is a length in bytes just after the last character that is not a blank, so the trim
    // never splits a UTF-8 sequence.
    if (cp != ' ') keep = out.size();
  }
  out.resize(keep);
  return out;
}

void PtyTerminal::ResetDamage() {
  damaged_.clear();
  scrolls_ = 0;
}

int PtyTerminal::WaitExit(struct rusage* usage) {
  // Output is read until the program's side closes; a program blocked on a full terminal would
  // otherwise never end.
  while (Pump(50)) {
  }
  int status = 0;
  struct rusage ignored;
  if (wait4(child_, &status, 0, usage != nullptr ? usage : &ignored) == child_) reaped_ = true;
  // A program ended by a signal gives 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace nimbrel::bench
