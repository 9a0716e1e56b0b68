// End-to-end harness: the real program on a pseudo-terminal, its output fed
// into libvterm so a test reads the screen back as a terminal shows it.
//
// Nothing here sleeps for a fixed time: every wait reads output as it comes
// and ends as soon as its condition holds, or fails at its deadline. Every
// deadline is stretched by the machine's load (Patient), so a busy machine
// makes a test slower, never failed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/files.h"

struct VTerm;
struct VTermScreen;

namespace nimbrel::e2e {

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds kDefaultDeadline = 10s;

// What the test side answers when the program asks the terminal about its
// colours. libvterm itself answers the device attributes (kDeviceAttributes)
// and DECRQSS, giving back an RGB colour as set, and ignores XTGETTCAP.
enum class Answers {
  kAttributesOnly,  // only the device attributes: a terminal without direct colour
  kStatus,          // all libvterm answers: DECRQSS shows direct colour
  kCapability,      // XTGETTCAP answered "RGB known" (by the harness), then the attributes
  kNothing,         // no answer at all
};
inline constexpr std::string_view kDeviceAttributes = "\x1b[?1;2c";

// A deadline for a wait on the program, stretched as the machine is loaded:
// 1 + the load average of the last minute per core, as a program gets about
// that much less of a core than on an idle machine.
std::chrono::milliseconds Patient(std::chrono::milliseconds deadline);

// The names in a directory, sorted: a stray temporary file shows here.
std::vector<std::string> Entries(const std::filesystem::path& dir);

struct RunOptions {
  std::vector<std::string> args;  // after the program name
  std::filesystem::path workingDirectory;
  int rows = 25;
  int columns = 80;
  std::string term = "xterm-256color";
  bool termUnset = false;                // no TERM at all in the environment
  std::vector<std::string> environment;  // extra NAME=value entries (HOME= replaces the default)
  // Run as this user and group, with no supplementary groups (the test must
  // be root to ask); -1: as the test runs.
  int uid = -1;
  int gid = -1;
  // The program's soft limit on the size of a file it writes, in bytes (the
  // hard limit stays); -1: as the test runs.
  long long fileSizeLimit = -1;
  // The hard limit is set to it too, as `ulimit -f` does.
  bool fileSizeLimitHard = false;
  Answers answers = Answers::kAttributesOnly;
  // Each answer goes back this long after the terminal had the query: a
  // terminal at the far end of a slow link.
  std::chrono::milliseconds answerDelay{0};
  // The terminal parses no device control string: it drops ESC P and
  // ESC \ and shows the bytes between them as text, as PuTTY and GNU
  // screen do.
  bool showsDeviceStrings = false;
  // The program's limit on open files (soft and hard); -1: as the test runs.
  long long openFileLimit = -1;
  // Words run in front of the program's path (Wine for a Windows build, a
  // tracer and its options); empty: the program itself. The launcher runs
  // as uid and gid.
  std::vector<std::string> launcher;
  // The program's path; empty: ProgramPathFor(uid).
  std::string program;
};

// The program's path as the given user can run it (-1: as the test runs).
const std::string& ProgramPathFor(int uid);

// Colour of a cell: an ANSI index 0..255, or one of these.
inline constexpr int kColorDefault = -1;  // the terminal's default colour
inline constexpr int kColorRgb = -2;

struct CellView {
  std::string text;  // the character as UTF-8 ("" for an empty cell)
  int foreground = kColorDefault;
  int background = kColorDefault;
  std::uint32_t foregroundRgb = 0, backgroundRgb = 0;  // 0xRRGGBB where kColorRgb
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// How the program ended.
struct ExitResult {
  bool finished = false;   // false: still running at the deadline
  bool signalled = false;  // killed by a signal rather than exiting
  int code = -1;           // the exit status, or the signal number when signalled
};

class PtyProgram {
 public:
  explicit PtyProgram(const RunOptions& options);
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // Types bytes at the program's terminal.
  void Send(std::string_view bytes);
  // Reads output until the predicate holds on a complete frame (true: it
  // held and still held once the output paused), or the deadline passes or
  // the program's side of the terminal is closed with it still false (false).
  bool WaitFor(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = kDefaultDeadline);
  // Any row holds the text.
  bool WaitForText(std::string_view text, std::chrono::milliseconds deadline = kDefaultDeadline);
  // Reads what arrives until no byte has come for the quiet period (as
  // Patient stretches it); for measuring output, never for waiting on a
  // state.
  void Settle(std::chrono::milliseconds quiet = 300ms);

  // The screen as libvterm shows it: 1-based rows and columns.
  std::string Row(int row) const;  // UTF-8, trailing blanks trimmed
  std::string ScreenText() const;  // every row, for failure messages
  CellView Cell(int column, int row) const;
  int CursorRow() const { return cursorRow_ + 1; }
  int CursorColumn() const { return cursorColumn_ + 1; }
  bool CursorVisible() const { return cursorVisible_; }
  bool AltScreen() const { return altScreen_; }
  // Bells the terminal has rung so far.
  int Bells() const { return bells_; }
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  // The process started on the terminal: the program, or its launcher.
  pid_t Pid() const { return child_; }

  // Changes the terminal's size; the kernel sends SIGWINCH.
  void Resize(int rows, int columns);
  void Signal(int number);
  // Waits for the program to end, reading its output to the last byte.
  ExitResult WaitExit(std::chrono::milliseconds deadline = kDefaultDeadline);

  // Every byte the program wrote, in order.
  const std::string& Output() const { return output_; }
  // The same without the colour query (XTGETTCAP to the device attributes
  // request, ESC [ c), the one thing it asks, and the clear that follows it.
  std::string OutputBeyondQuery() const;
  // On a terminal that shows device strings as text: whether any of their
  // text was on its screen at any moment (after any piece of output).
  bool DeviceStringShown() const { return deviceStringShown_; }
  // Bytes the terminal sent back (answers to the program's queries), in
  // order, and their count.
  const std::string& AnswersSent() const { return answersSent_; }
  std::size_t AnswerBytes() const { return answersSent_.size(); }

 private:
  // Reads and interprets whatever arrives within the timeout; false once the
  // program's side is closed.
  bool Pump(int timeoutMs);
  // The output as a terminal that shows device strings as text has it.
  void FeedShowingDeviceStrings(std::string_view bytes);
  // An answer of the terminal, sent back now or when its delay is over.
  void QueueAnswer(std::string_view bytes);
  void SendDueAnswers();
  int MsToNextAnswer(int timeoutMs) const;

  pid_t child_ = -1;
  int master_ = -1;
  bool closed_ = false;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int columns_;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  bool cursorVisible_ = true;
  bool altScreen_ = false;
  int bells_ = 0;
  std::string output_;
  Answers answers_;
  std::chrono::milliseconds answerDelay_;
  bool inDeviceString_ = false;  // libvterm's answer being dropped
  bool showsDeviceStrings_;
  // Where the output stands for such a terminal: after an ESC, inside a
  // device string, after an ESC inside one; the texts of those seen.
  bool afterEsc_ = false, inOutputString_ = false;
  std::vector<std::string> deviceTexts_;
  bool deviceStringShown_ = false;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> pending_;
  std::string answersSent_;
  ExitResult exit_;

  friend struct VTermCallbacks;
};

// A scratch directory holding a language file, removed afterwards.
class LanguageDir {
 public:
  explicit LanguageDir(std::string_view content, std::string name = "LANG.TXT");
  LanguageDir(const LanguageDir&) = delete;
  LanguageDir& operator=(const LanguageDir&) = delete;

  const std::filesystem::path& Path() const { return dir_.Path(); }
  std::string File() const { return (Path() / name_).string(); }
  const std::string& Name() const { return name_; }
  std::string Read(const std::string& name) const { return test_support::ReadFile(Path() / name); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path() / name); }

 private:
  test_support::TempDir dir_;
  std::string name_;
};

// A language file of numbered lines "Line 1" .. "Line n", CR LF ended.
std::string NumberedLines(int count);

// What the tests share about the program on screen.

// Keys as an xterm sends them.
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kPgUp = "\x1b[5~";
inline constexpr std::string_view kPgDn = "\x1b[6~";
inline constexpr std::string_view kDel = "\x1b[3~";
inline constexpr std::string_view kShiftF3 = "\x1b[1;2R";

// The ANSI colours of the title bar and the highlight.
inline constexpr int kAnsiRed = 1;
inline constexpr int kAnsiBlue = 4;

inline constexpr std::string_view kPrompt = "Enter Command (?=Help) :";

// The program on the directory's language file, run in that directory.
RunOptions RunIn(const LanguageDir& dir);
// The screen row (2..24) whose first cell is white on blue, or 0.
int HighlightedRow(const PtyProgram& p);
// Esc, then n at the save question: the program ends with status 0.
void QuitWithoutSaving(PtyProgram& p);
// After the program ends, the terminal is as the shell left it.
void ExpectRestored(const PtyProgram& p);

}  // namespace nimbrel::e2e
