/*
 * Runs a program on a pseudo-terminal and plays the terminal for it with libvterm, so that a test
 * can type, look at the screen and collect the exit status. Pump is the one place that reads the
 * program's output: it keeps the raw bytes in output_ and feeds libvterm, whose callbacks update
 * the cursor and the flags and queue the terminal's answers. The waiting calls, and Send when the
 * terminal is full, loop around Pump, so the screen is only as fresh as the last of them. Rows and
 * columns count from 1 in the cell calls and from 0 inside libvterm.
 */
#include "e2e/harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/cp437.h"

namespace nimbrel::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The program writes a frame in one burst; a pause this long in its output
// means the frame is complete.
constexpr std::chrono::milliseconds kFrameQuiet{40};

// The default test comes first because libvterm marks a default colour with an extra flag on an
// indexed or RGB value, which the later tests would match too.
int ColorIndex(const VTermColor& color) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&color) || VTERM_COLOR_IS_DEFAULT_BG(&color)) return kColorDefault;
  if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
  return kColorRgb;
}

}  // namespace

// libvterm is a C library and calls plain functions, so each one gets its PtyProgram back through
// the user pointer that the constructor registered. Returning 1 tells libvterm that the event was
// handled.
struct VTermCallbacks {
  static int MoveCursor(VTermPos pos, VTermPos, int visible, void* user) {
    auto* self = static_cast<PtyProgram*>(user);
    self->cursorRow_ = pos.row;
    self->cursorColumn_ = pos.col;
    self->cursorVisible_ = visible != 0;
    return 1;
  }
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<PtyProgram*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = value->boolean != 0;
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<PtyProgram*>(user)->bells_;
    return 1;
  }
  // libvterm's answers, as the test side's kind of terminal has them.
  static void Answer(const char* bytes, size_t length, void* user) {
    auto* self = static_cast<PtyProgram*>(user);
    const std::string_view answer(bytes, length);
    if (self->answers_ == Answers::kNothing) return;
    if (self->answers_ != Answers::kStatus) {
      // Its device strings (ESC P ... ESC \) dropped, in however many pieces.
      if (answer.starts_with("\x1bP")) self->inDeviceString_ = true;
      if (self->inDeviceString_) {
        if (answer.find("\x1b\\") != std::string_view::npos) self->inDeviceString_ = false;
        return;
      }
    }
    self->QueueAnswer(answer);
  }
};

namespace {

// The program as another user can start it. The build tree may sit below a
// folder only its owner can enter (a private temporary folder, a home), so
// a run as another user starts a copy in a folder anyone may enter, made
// once and removed when the tests end.
class BinaryForOthers {
 public:
  // The copy is made at the first call, and path_ is set last, so a path is handed out only once
  // the copy is complete and its permissions are set.
  const std::string& Path() {
    if (path_.empty()) {
      namespace fs = std::filesystem;
      std::string pattern = (fs::temp_directory_path() / "nimbrel-bin-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      dir_ = pattern;
      // mkdtemp creates the folder with mode 0700, which would shut the other user out.
      fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
      fs::path copy = fs::path(dir_) / "nimbrel";
      fs::copy_file(NIMBREL_BINARY, copy);
      fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
      path_ = copy.string();
    }
    return path_;
  }
  ~BinaryForOthers() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::string dir_;
  std::string path_;
};

VTermScreenCallbacks kScreenCallbacks = {
    nullptr,                      // damage
    nullptr,                      // moverect
    VTermCallbacks::MoveCursor,   // movecursor
    VTermCallbacks::SetTermProp,  // settermprop
    VTermCallbacks::Bell,         // bell
    nullptr,                      // resize
    nullptr,                      // sb_pushline
    nullptr,                      // sb_popline
};
}  // namespace

// A negative uid means the test's own user and gets the built binary itself; any other, 0
// included, gets the copy.
const std::string& ProgramPathFor(int uid) {
  static const std::string own = NIMBREL_BINARY;
  static BinaryForOthers others;
  return uid >= 0 ? others.Path() : own;
}

// Sorted because directory_iterator promises no order, and tests compare the result with a fixed
// list.
std::vector<std::string> Entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

PtyProgram::PtyProgram(const RunOptions& options)
    : rows_(options.rows),
      columns_(options.columns),
      answers_(options.answers),
      answerDelay_(options.answerDelay),
      showsDeviceStrings_(options.showsDeviceStrings) {
  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, VTermCallbacks::Answer, this);
  screen_ = vterm_obtain_screen(vterm_);
  // Without this second buffer libvterm ignores a switch to the alternate screen, and altScreen_
  // would never become true. The callbacks are set before the reset so that the initial cursor
  // state it reports reaches this object.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_reset(screen_, 1);

  // Everything the child needs is prepared before the fork.
  std::vector<std::string> argStrings = options.launcher;
  // Launcher words go before the program, and the first word of all is what execve starts. It must
  // be a path, since execve doesn't search PATH.
  argStrings.push_back(options.program.empty() ? ProgramPathFor(options.uid) : options.program);
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // These pointers lead into argStrings, and those in envp into envStrings, so neither vector may
  // change once its pointers are taken.
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string termSetting = "TERM=" + options.term;
  std::vector<std::string> envStrings = {termSetting, "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                         "PATH=/usr/bin:/bin"};
  // Relies on TERM being the first entry of the list above.
  if (options.termUnset) envStrings.erase(envStrings.begin());
  envStrings.insert(envStrings.end(), options.environment.begin(), options.environment.end());
  if (std::none_of(envStrings.begin(), envStrings.end(),
                   [](const std::string& e) { return e.starts_with("HOME="); })) {
    envStrings.push_back("HOME=" + options.workingDirectory.string());
  }
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string cwd = options.workingDirectory.string();

  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  child_ = forkpty(&master_, nullptr, nullptr, &size);
  if (child_ < 0) throw std::runtime_error("forkpty failed");
  if (child_ == 0) {
    // Blocked and ignored signals survive execve. Without this reset the program would inherit
    // whatever the test runner had set, and a test that sends SIGTERM could see nothing happen.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGWINCH, SIGPIPE}) signal(s, SIG_DFL);
    if (options.fileSizeLimit >= 0) {
      struct rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
      // With only the soft limit lowered the program may raise it again; lowering the hard limit
      // too takes that away from an ordinary user.
      if (options.fileSizeLimitHard) limit.rlim_max = limit.rlim_cur;
      // _exit skips the destructors of static objects; a plain exit here would run the copy's
      // clean-up in the child and delete the folder the parent still uses. A failed set-up shows
      // up as the exit code: 125 for limits and ids, 126 for the directory, 127 for execve.
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    if (options.openFileLimit >= 0) {
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.openFileLimit);
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    }
    // Groups go first and the user last, because after setuid the process no longer has the right
    // to change its groups. The chdir follows as the new user, who must be able to enter the
    // directory.
    if (options.gid >= 0 && (setgroups(0, nullptr) != 0 || setgid(options.gid) != 0)) _exit(125);
    if (options.uid >= 0 && setuid(options.uid) != 0) _exit(125);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Non-blocking, so that Pump can read until nothing is left and Send can notice a full terminal.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // A program started later in the same test would otherwise inherit this descriptor and keep this
  // terminal open after the destructor closes it.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
}

// A finished child has already been reaped and its number may belong to another process, so only
// an unfinished one is killed. The waitpid then leaves no zombie.
PtyProgram::~PtyProgram() {
  if (child_ > 0 && !exit_.finished) {
    kill(child_, SIGKILL);
    int status;
    waitpid(child_, &status, 0);
  }
  if (master_ >= 0) close(master_);
  vterm_free(vterm_);
}

// With one delay for all, answers fall due in the order they are queued, which is why the other
// two methods look only at the front. With no delay the answer goes out within this call.
void PtyProgram::QueueAnswer(std::string_view bytes) {
  pending_.emplace_back(Clock::now() + answerDelay_, std::string(bytes));
  SendDueAnswers();
}

void PtyProgram::SendDueAnswers() {
  const auto now = Clock::now();
  std::size_t sent = 0;
  for (; sent < pending_.size() && pending_[sent].first <= now; ++sent) {
    const std::string& bytes = pending_[sent].second;
    answersSent_ += bytes;
    if (master_ >= 0) {
      [[maybe_unused]] ssize_t ignored = write(master_, bytes.data(), bytes.size());
    }
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(sent));
}

// The cast drops fractions, so 1 is added: 2.7 ms left gives a wait of 3, not 2, and poll doesn't
// wake just before the answer is due. An overdue answer gives 0, and a negative timeoutMs means no
// limit of its own.
int PtyProgram::MsToNextAnswer(int timeoutMs) const {
  if (pending_.empty()) return timeoutMs;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(pending_.front().first - Clock::now())
          .count() +
      1;
  const int wait = static_cast<int>(std::max<long>(left, 0));
  return timeoutMs < 0 ? wait : std::min(timeoutMs, wait);
}

// Returns false only once the terminal is closed. True covers a timeout and an interrupted wait as
// well as new output, so callers compare output_.size() to learn whether anything arrived.
bool PtyProgram::Pump(int timeoutMs) {
  if (closed_) return false;
  // A wait ends early to send an answer that is due, then goes on.
  const auto end = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  int ready;
  struct pollfd fd = {master_, POLLIN, 0};
  for (;;) {
    ready = poll(&fd, 1, MsToNextAnswer(timeoutMs));
    SendDueAnswers();
    if (ready != 0 || Clock::now() >= end) break;
    timeoutMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
  }
  if (ready < 0 && errno != EINTR) {
    closed_ = true;
    return false;
  }
  if (ready <= 0) return true;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
      // The harness knows XTGETTCAP where libvterm does not: its answer
      // goes before libvterm's to what follows in the same write.
      if (answers_ == Answers::kCapability &&
          std::string_view(buffer, static_cast<std::size_t>(n)).find("\x1bP+q524742\x1b\\") !=
              std::string_view::npos) {
        QueueAnswer("\x1bP1+r524742\x1b\\");
      }
      if (showsDeviceStrings_) {
        FeedShowingDeviceStrings(std::string_view(buffer, static_cast<std::size_t>(n)));
      } else {
        // libvterm calls back from inside this write, so an answer without delay is sent to the
        // program before the next read.
        vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    // EIO (or end of file): every holder of the program's side has closed it.
    closed_ = true;
    return false;
  }
}

// Cuts from the first ESC P +q through the next ESC [ c, and a clear of the screen only when it
// follows directly. What remains shows whether the program sent other sequences; without a
// complete query the whole output is returned.
std::string PtyProgram::OutputBeyondQuery() const {
  const std::size_t start = output_.find("\x1bP+q");
  const std::size_t end = output_.find("\x1b[c", start);
  if (start == std::string::npos || end == std::string::npos) return output_;
  std::size_t after = end + 3;
  constexpr std::string_view kClear = "\x1b[H\x1b[2J";
  if (std::string_view(output_).substr(after).starts_with(kClear)) after += kClear.size();
  return output_.substr(0, start) + output_.substr(after);
}

void PtyProgram::FeedShowingDeviceStrings(std::string_view bytes) {
  std::string shown;
  for (const char ch : bytes) {
    if (!afterEsc_ && ch == '\x1b') {
      afterEsc_ = true;
      continue;
    }
    if (afterEsc_) {
      afterEsc_ = false;
      if (!inOutputString_ && ch == 'P') {
        inOutputString_ = true;
        deviceTexts_.emplace_back();
        continue;
      }
      if (inOutputString_ && ch == '\\') {
        inOutputString_ = false;
        continue;
      }
      if (inOutputString_) {
        deviceTexts_.back() += '\x1b';
      } else {
        shown += '\x1b';
      }
    }
    if (inOutputString_) deviceTexts_.back() += ch;
    shown += ch;
  }
  vterm_input_write(vterm_, shown.data(), shown.size());
  // Looked at after every read, because the program may clear the text soon afterwards; nothing
  // here unsets the flag.
  const std::string screen = ScreenText();
  for (const std::string& text : deviceTexts_) {
    if (!text.empty() && screen.find(text) != std::string::npos) deviceStringShown_ = true;
  }
}

void PtyProgram::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes; the rest goes in the next round. An error other
    // than a full terminal or an interruption ends the call silently, so a test learns of a dead
    // program from WaitExit.
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      Pump(10);  // the program is busy; keep its output flowing meanwhile
    } else {
      return;
    }
  }
}

// Stretches a deadline by the load per core: a load of 8 on 4 cores turns 3 s into 9 s. It never
// shortens one, and returns it unchanged when the load can't be read.
std::chrono::milliseconds Patient(std::chrono::milliseconds deadline) {
  double load = 0;
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  if (getloadavg(&load, 1) != 1 || cores < 1) return deadline;
  const double stretch = 1 + load / static_cast<double>(cores);
  return std::chrono::milliseconds(
      static_cast<long long>(static_cast<double>(deadline.count()) * stretch));
}

bool PtyProgram::WaitFor(const std::function<bool()>& condition,
                         std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + Patient(deadline);
  for (;;) {
    if (condition()) {
      // A frame can arrive in several pieces, and a condition on its first
      // rows may hold before its last rows are drawn: it counts only once
      // the output has paused and it still holds.
      const std::size_t seen = output_.size();
      // No growth in output_ during the pause means the frame is complete. Pump may also take in
      // the last output and report the close in one call, hence the second look at the condition.
      if (!Pump(static_cast<int>(Patient(kFrameQuiet).count())) || output_.size() == seen) {
        if (condition()) return true;
      }
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    if (!Pump(static_cast<int>(left.count()))) return condition();
  }
}

// Matches within a single row only; text that wraps is not found.
bool PtyProgram::WaitForText(std::string_view text, std::chrono::milliseconds deadline) {
  return WaitFor(
      [&] {
        for (int row = 1; row <= rows_; ++row) {
          if (Row(row).find(text) != std::string::npos) return true;
        }
        return false;
      },
      deadline);
}

// Each burst starts the pause anew and there is no overall deadline, so the program's output must
// pause at some point.
void PtyProgram::Settle(std::chrono::milliseconds quiet) {
  const int quietMs = static_cast<int>(Patient(quiet).count());
  for (;;) {
    const std::size_t before = output_.size();
    if (!Pump(quietMs) || output_.size() == before) return;
  }
}

// keep is a length in bytes, not columns, since a character may take several in UTF-8. Blanks
// inside the row stay, those after the last visible character go, and an empty row gives "".
std::string PtyProgram::Row(int row) const {
  std::string out;
  std::size_t keep = 0;
  for (int column = 1; column <= columns_; ++column) {
    CellView cell = Cell(column, row);
    out += cell.text.empty() ? " " : cell.text;
    if (!cell.text.empty() && cell.text != " ") keep = out.size();
  }
  out.resize(keep);
  return out;
}

std::string PtyProgram::ScreenText() const {
  std::string out;
  for (int row = 1; row <= rows_; ++row) out += Row(row) + "|\n";
  return out;
}

CellView PtyProgram::Cell(int column, int row) const {
  VTermScreenCell cell;
  VTermPos pos{row - 1, column - 1};
  CellView view;
  // A position outside the screen yields a default CellView, not an error.
  if (!vterm_screen_get_cell(screen_, pos, &cell)) return view;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    AppendUtf8(view.text, static_cast<char32_t>(cell.chars[i]));
  }
  view.foreground = ColorIndex(cell.fg);
  view.background = ColorIndex(cell.bg);
  // Gives 0 for any colour that isn't RGB, the same as RGB black; the index fields tell them
  // apart. Red 1, green 2, blue 3 gives 0x010203.
  auto rgb = [](const VTermColor& c) {
    return VTERM_COLOR_IS_RGB(&c)
               ? (std::uint32_t{c.rgb.red} << 16) | (c.rgb.green << 8) | c.rgb.blue
               : 0u;
  };
  view.foregroundRgb = rgb(cell.fg);
  view.backgroundRgb = rgb(cell.bg);
  view.bold = cell.attrs.bold;
  view.blink = cell.attrs.blink;
  view.reverse = cell.attrs.reverse;
  return view;
}

void PtyProgram::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // The kernel sends SIGWINCH on a change of size. The redraw is read by a later Pump, when
  // libvterm already has the new size.
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtyProgram::Signal(int number) { kill(child_, number); }

ExitResult PtyProgram::WaitExit(std::chrono::milliseconds deadline) {
  if (exit_.finished) return exit_;
  const auto end = Clock::now() + Patient(deadline);
  for (;;) {
    // Output first: the program's last words arrive before its end is seen.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return exit_;
    // Waits in slices of at most 50 ms, so that an exit is noticed even while another process
    // holds the terminal open.
    if (!Pump(static_cast<int>(std::min<long>(left.count(), 50)))) break;
    int status;
    if (waitpid(child_, &status, WNOHANG) == child_) {
      Pump(0);
      // Reads on until the terminal closes, so the screen and output_ include the program's last
      // words.
      while (Pump(20)) {
      }
      exit_.finished = true;
      exit_.signalled = WIFSIGNALED(status);
      // For a program killed by a signal, code is the signal's number: SIGKILL gives 9 with
      // signalled set.
      exit_.code = exit_.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
      return exit_;
    }
  }
  // The program's side is closed: it has ended or is about to.
  while (Clock::now() < end) {
    int status;
    pid_t done = waitpid(child_, &status, WNOHANG);
    if (done == child_) {
      exit_.finished = true;
      exit_.signalled = WIFSIGNALED(status);
      exit_.code = exit_.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
      return exit_;
    }
    // No descriptor is left to wait on: a short poll on nothing paces this.
    poll(nullptr, 0, 5);
  }
  return exit_;
}

LanguageDir::LanguageDir(std::string_view content, std::string name)
    : dir_("nimbrel-e2e"), name_(std::move(name)) {
  test_support::WriteFile(Path() / name_, content);
}

std::string NumberedLines(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += "Line " + std::to_string(i) + "\r\n";
  return out;
}

RunOptions RunIn(const LanguageDir& dir) {
  RunOptions options;
  options.args = {dir.Name()};
  options.workingDirectory = dir.Path();
  return options;
}

// Judges a row by its first cell alone and leaves out rows 1 and 25; 0 means that no row is
// highlighted.
int HighlightedRow(const PtyProgram& p) {
  for (int row = 2; row <= 24; ++row) {
    if (p.Cell(1, row).background == kAnsiBlue) return row;
  }
  return 0;
}

// The answer waits for the question, so that it isn't taken as input to the editor. A failed
// ASSERT leaves only this function, and the calling test goes on.
void QuitWithoutSaving(PtyProgram& p) {
  p.Send("\x1b");
  ASSERT_TRUE(p.WaitForText("(y/N)")) << p.ScreenText();
  p.Send("n");
  EXPECT_EQ(p.WaitExit().code, 0);
}

// Meant for after WaitExit, when the sequences the program sends on leaving have reached libvterm
// and set both flags.
void ExpectRestored(const PtyProgram& p) {
  EXPECT_TRUE(p.CursorVisible());
  EXPECT_FALSE(p.AltScreen());
}

}  // namespace nimbrel::e2e
