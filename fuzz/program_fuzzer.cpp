// The whole program on the in-memory console, for any file and any stream
// of keys, and any of the ways a run can end badly: a write that fails at a
// chosen byte, an end signal at a chosen command.
//
// The program runs on the file and keys, and the state is checked after
// every command it dispatches: the list-window invariants (for a file of
// fewer than 23 lines, the window covers lines 1 to LineCount; an empty file
// has no current line), LineCount and the table's size never change, no
// line gains a line end or a Ctrl-Z (which would change the count on the
// next load), the list window is the active window, and the title bar is
// untouched. A read of a slot outside the table stops the run through the
// checked indexing the fuzz build turns on.
//
// Once the keys are used up, a fixed ending leaves whatever command is
// running and reaches the save question, which is answered y or n by the
// options byte (unless the keys got there first and answered it
// themselves). The question is known from the program's state, not from
// the screen, where a line of the file can hold its text: the loop reports
// the Esc that ends it, and the next read is the question, and its key is
// the answer.
//
// How each ending is checked:
// - A run that ends normally: status 0; LANGUAGE.BAK holds the file's lines
//   as loaded; without a save the file is untouched, with one it holds the
//   lines exactly as the loop left them, rewritten in place (same file, its
//   second name sees the new lines) when it has a second name and replaced
//   otherwise.
// - A failed save (the language file's write fails after N bytes, or its
//   flush fails, with ENOSPC, EIO or EFBIG): FileError with the disk-write
//   error number. The file is exactly as it was, unless it was being
//   rewritten in place and the failure came after its first byte: then the
//   error says it is damaged. The lines go to a rescue file exactly when
//   they differ from the lines as loaded or the file is damaged, and the
//   report ends by naming it (and LANGUAGE.BAK, when damaged).
// - A failed backup: FileError with the disk-write error number before any
//   key is read; no LANGUAGE.BAK, the file untouched, nothing rescued.
// - An end signal (SIGHUP or SIGTERM, thrown by the key read after a chosen
//   command, a chosen number of reads into the next one): EndSignal with
//   that number; the file untouched; a rescue file exactly when the lines
//   as they stood at the signal differ from the lines as loaded.
// - Another program changes the file (rewrites it in place, replaces it,
//   grows or cuts it) at the key read after a chosen command: a save is
//   then refused with FileChangedMeanwhile before anything is written, the
//   file keeps the other program's bytes, and the lines go to a rescue file
//   exactly when they differ from the lines as loaded; the report says so
//   and ends by naming it.
// Every rescue file holds exactly the session's lines in the file's format,
// is readable by its owner only, and takes the first free name:
// LANG.TXT.save, else LANG.TXT.save.1, ... beside the file (some are made
// beforehand), else LANG.TXT.save in $HOME (a directory of the scratch
// directory) when the write beside fails; none when that fails too (the
// temporary directory, the last place, is one that doesn't exist), and the
// report names it in full. Rewriting in place, it is written first and goes
// again after a save; with no place for it the save is refused, the file
// untouched. Names
// made beforehand keep their bytes. Afterwards the directories hold exactly
// the files that belong there: no temporary file is left behind.
//
// The input: an options byte, the values of the options it sets, the file's
// length (two bytes, low first), the file, then the keys. The options bits:
//   0  answer the save question y
//   1  a write fails: [how] [N low] [N high]; how bits 0-1 the errno
//      (ENOSPC, EIO, EFBIG, EFBIG), bits 2-3 what fails: the language
//      file's write, its flush, LANGUAGE.BAK's write, its flush
//   2  the file has a second hard link, so a save rewrites it in place
//   3  an end signal: [command] [reads]; after that many commands (0: at
//      the first read), at that many reads (bits 0-6) into the next; bit 7
//      makes it SIGTERM, else SIGHUP
//   4  rescue names taken beforehand: [k]; (k & 3) + 1 of them
//   5  another program changes the file: [command] [how]; at the first key
//      read after that many commands, how & 3: rewritten in place (the
//      same length), replaced by a new file (rewritten in place when the
//      file has a second name), grown, cut
//   6  the rescue beside the file fails: [how] [N low] [N high]; how bits
//      0-1 the errno, bit 2 the rescue in $HOME fails too
// The values come in the order of their bits; inputs without a bit keep
// their meaning when it is added.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_keys.h"
#include "lifecycle/language_file.h"
#include "lifecycle/program.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "state/list_window.h"

namespace nimbrel::fuzz {
namespace {

constexpr const char* kFileName = "LANG.TXT";
constexpr const char* kLinkName = "LINK.TXT";
constexpr const char* kRescueStem = "LANG.TXT.save";

void CheckListWindow(const ListWindow& w, int lineCount, std::uint8_t key) {
  if (lineCount == 0) {
    FUZZ_CHECK(w.TopLine == 1 && w.BottomLine == 0 && w.CurrentLine == 0,
               "after %d, an empty file's window moved: %d %d %d", key, w.TopLine, w.BottomLine,
               w.CurrentLine);
    return;
  }
  const int rows = lineCount < kListRows ? lineCount : kListRows;
  FUZZ_CHECK(w.BottomLine == w.TopLine + rows - 1 && w.TopLine >= 1 && w.BottomLine <= lineCount &&
                 w.TopLine <= w.CurrentLine && w.CurrentLine <= w.BottomLine &&
                 w.CursorRow == w.CurrentLine - w.TopLine + 1,
             "after key %d with %d lines: top %d bottom %d current %d row %d", key, lineCount,
             w.TopLine, w.BottomLine, w.CurrentLine, w.CursorRow);
}

// Whether the bytes hold a line end or a Ctrl-Z. It runs on every line
// after every command: one pass the compiler can vectorise, without the
// sanitizer's checks or the coverage counters, which would cost more than
// the search (it reads a line's own bytes, which can't be out of bounds).
// It takes a pointer and a length, not a string view: the view's own
// accessors are instrumented, so they can't be inlined here and each was a
// call, twice a line.
__attribute__((no_sanitize("address", "undefined", "coverage"))) bool HoldsLineBreak(
    const char* bytes, std::size_t length) {
  bool found = false;
  for (std::size_t i = 0; i < length; ++i) found |= (bytes[i] == '\r') | (bytes[i] == '\x1a');
  return found;
}

void CheckLines(const LineTable& lines, int lineCount) {
  FUZZ_CHECK(lines.LineCount == lineCount && lines.slots.size() == std::size_t(lineCount),
             "LineCount %d, %zu slots, loaded %d", lines.LineCount, lines.slots.size(), lineCount);
  for (const Line& line : lines.slots) {
    const std::string_view text = line.View();
    FUZZ_CHECK(!HoldsLineBreak(text.data(), text.size()), "a line holds a line end or a Ctrl-Z");
  }
}

std::vector<std::string> Entries(const char* path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path);
  if (dir == nullptr) std::abort();
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Empties a directory of files (the scratch directory keeps home/).
void Clear(const std::string& dir) {
  for (const std::string& name : Entries(dir.c_str())) {
    if (name != "home") unlink((dir + "/" + name).c_str());
  }
}

// Shut-down's rows: the program line, the rule, the empty row its wrap
// leaves, an empty line, the backup note, then the question on row 6 and,
// after a save, the reminder on row 7.
constexpr int kQuestionRow = 6;

constexpr int kErrors[] = {ENOSPC, EIO, EFBIG, EFBIG};

// What fails when the program writes.
enum class Failing { kNothing, kFileWrite, kFileFlush, kBackupWrite, kBackupFlush };

// What the input chooses besides the file and the keys.
struct Options {
  bool save = false;
  Failing failing = Failing::kNothing;
  int error = 0;
  std::uint64_t failAt = 0;
  bool linked = false;
  bool signal = false;
  int signalAfter = 0;  // commands
  int signalReadsInto = 0;
  int signalNumber = 0;
  int rescuesTaken = 0;
  bool change = false;
  int changeAfter = 0;  // commands
  int changeHow = 0;
  bool rescueFails = false;
  bool homeRescueFails = false;
  int rescueError = 0;
  std::uint64_t rescueFailAt = 0;
};

std::uint64_t TwoBytes(InputReader& in) {
  std::uint64_t low = in.Byte();
  return low | static_cast<std::uint64_t>(in.Byte()) << 8;
}

Options ReadOptions(InputReader& in) {
  const std::uint8_t bits = in.Byte();
  Options options;
  options.save = (bits & 1) != 0;
  if (bits & 2) {
    const std::uint8_t how = in.Byte();
    options.error = kErrors[how & 3];
    options.failing = static_cast<Failing>(1 + ((how >> 2) & 3));
    options.failAt = TwoBytes(in);
  }
  options.linked = (bits & 4) != 0;
  if (bits & 8) {
    options.signal = true;
    options.signalAfter = in.Byte();
    const std::uint8_t reads = in.Byte();
    options.signalReadsInto = reads & 0x7F;
    options.signalNumber = (reads & 0x80) != 0 ? SIGTERM : SIGHUP;
  }
  if (bits & 16) options.rescuesTaken = (in.Byte() & 3) + 1;
  if (bits & 32) {
    options.change = true;
    options.changeAfter = in.Byte();
    options.changeHow = in.Byte() & 3;
  }
  if (bits & 64) {
    const std::uint8_t how = in.Byte();
    options.rescueFails = true;
    options.rescueError = kErrors[how & 3];
    options.homeRescueFails = (how & 4) != 0;
    options.rescueFailAt = TwoBytes(in);
  }
  return options;
}

bool AnswersYes(std::uint16_t word) {
  const auto ch = static_cast<std::uint8_t>(word & 0xFF);
  return ch == 'y' || ch == 'Y';
}

std::string RescueName(int number) {
  return number == 0 ? kRescueStem : std::string(kRescueStem) + "." + std::to_string(number);
}

std::string HomeDirectory() { return InScratchDirectory::Path() + "/home"; }

// The program's writes, failing where the input says: the language file or
// LANGUAGE.BAK at a byte or at its flush, and the rescue file beside it (and
// in $HOME) at a byte.
class FuzzWriter : public FileWriter {
 public:
  FuzzWriter(const Options& o, std::string chosen, std::string besideRescue, std::string homeRescue)
      : chosen_(chosen),
        chosenWrite_(std::move(chosen),
                     o.failing == Failing::kFileWrite || o.failing == Failing::kBackupWrite
                         ? o.failAt
                         : UINT64_MAX,
                     o.error),
        flushFails_(o.failing == Failing::kFileFlush || o.failing == Failing::kBackupFlush),
        error_(o.error),
        besideRescue_(besideRescue),
        beside_(std::move(besideRescue), o.rescueFails ? o.rescueFailAt : UINT64_MAX,
                o.rescueError),
        homeRescue_(homeRescue),
        home_(std::move(homeRescue), o.homeRescueFails ? o.rescueFailAt : UINT64_MAX,
              o.rescueError) {}

  std::ptrdiff_t Write(const std::string& path, int fd, std::string_view bytes) override {
    if (path == besideRescue_) return beside_.Write(path, fd, bytes);
    if (path == homeRescue_) return home_.Write(path, fd, bytes);
    return chosenWrite_.Write(path, fd, bytes);
  }
  int Sync(const std::string& path, int fd) override {
    if (flushFails_ && path == chosen_) {
      errno = error_;
      return -1;
    }
    return FileWriter::Sync(path, fd);
  }

 private:
  std::string chosen_;
  FailingWriter chosenWrite_;
  bool flushFails_;
  int error_;
  std::string besideRescue_;
  FailingWriter beside_;
  std::string homeRescue_;
  FailingWriter home_;
};

// Whether a write of these bytes fails under the writer's rule for it.
// written: how many bytes the save sends to the file.
bool WriteFails(bool writeChosen, std::uint64_t failAt, bool flushChosen, std::size_t written) {
  return flushChosen || (writeChosen && failAt < written);
}

struct Stat {
  bool exists = false;
  ino_t inode = 0;
  nlink_t links = 0;
  mode_t mode = 0;
};

Stat StatOf(const std::string& path) {
  struct stat info;
  Stat s;
  if (stat(path.c_str(), &info) != 0) return s;
  s.exists = true;
  s.inode = info.st_ino;
  s.links = info.st_nlink;
  s.mode = info.st_mode & 07777;
  return s;
}

// Another program's change to the file, as the options choose it; gives
// the bytes the file then holds.
std::string ChangeFile(std::string_view file, int how, bool linked) {
  if (how == 1 && linked) how = 0;
  if ((how == 0 || how == 3) && file.empty()) how = 2;
  std::string bytes(file);
  switch (how) {
    case 0: {
      bytes[0] = static_cast<char>(bytes[0] ^ 1);
      const int fd = open(kFileName, O_WRONLY);
      if (fd < 0 ||
          pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::abort();
      }
      // The same length within a moment of the load can leave the times
      // as they were (their grain is a clock tick): the other program's
      // write is dated as any later one would be.
      struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
      clock_gettime(CLOCK_REALTIME, &times[1]);
      times[1].tv_sec += 1;
      if (futimens(fd, times) != 0) std::abort();
      close(fd);
      break;
    }
    case 1:
      bytes = "Another program's line\r\n";
      WriteRaw("OTHER.TMP", bytes);
      if (rename("OTHER.TMP", kFileName) != 0) std::abort();
      break;
    case 2:
      bytes += "More\r\n";
      WriteRaw(kFileName, bytes);
      break;
    case 3:
      bytes.resize(bytes.size() / 2);
      if (truncate(kFileName, static_cast<off_t>(bytes.size())) != 0) std::abort();
      break;
  }
  return bytes;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The real program, ended by a fixed run of keys that leaves every command.
void RunWhole(std::string_view file, std::string_view keyBytes, const Options& options) {
  const std::string& scratch = InScratchDirectory::Path();
  const std::string home = HomeDirectory();
  // Each input removes the files it leaves once it has checked them; only
  // the first finds what it can't know.
  static bool cleared = false;
  if (!cleared) {
    Clear(scratch);
    Clear(home);
    cleared = true;
  }
  WriteRaw(kFileName, file);
  if (options.linked && link(kFileName, kLinkName) != 0) std::abort();
  std::vector<std::string> expectedHere = {kFileName};
  if (options.linked) expectedHere.emplace_back(kLinkName);
  for (int number = 0; number < options.rescuesTaken; ++number) {
    WriteRaw(RescueName(number), "taken " + std::to_string(number));
    expectedHere.push_back(RescueName(number));
  }
  const std::string besideRescue = RescueName(options.rescuesTaken);
  const std::string homeRescue = home + "/" + kRescueStem;
  const Stat before = StatOf(kFileName);

  FuzzKeys keys;
  keys.keys = DecodeKeys(keyBytes);
  // Enter ends an edit, the text prompt of a search and a line editor; the
  // search questions wait for their letters, S then I; Esc ends the loop.
  keys.ending = {kKeyEnter, kKeyEsc, 'S', 'I'};
  Pc pc;
  pc.backend = &keys;
  LineTable loaded;
  SplitLanguageText(file, loaded);
  const int lineCount = loaded.LineCount;
  const std::string loadedBytes = FormatLanguageText(loaded);

  const bool backupChosen =
      options.failing == Failing::kBackupWrite || options.failing == Failing::kBackupFlush;
  FuzzWriter writer(options, backupChosen ? std::string(kBackupFileName) : kFileName, besideRescue,
                    homeRescue);

  // The first read finds the first screen drawn: its title bar must stay.
  bool firstRead = true;
  std::array<Cell, kScreenColumns> titleBar;
  bool loopEnded = false;
  std::string linesAtEnd;  // the lines as the loop left them, as a save writes them
  bool questionAsked = false;
  int commands = 0;
  int readsSinceSignalCommand = 0;
  // The session's table, as the watcher shows it: it lives as long as the
  // run, so the lines can be had at a key read in the middle of a command.
  const LineTable* session = nullptr;
  bool signalled = false;
  std::string linesAtSignal;
  bool changed = false;
  std::string changedBytes;
  keys.beforeRead = [&](const Console& c) {
    if (options.change && !changed && commands >= options.changeAfter) {
      changed = true;
      changedBytes = ChangeFile(file, options.changeHow, options.linked);
    }
    if (firstRead) {
      firstRead = false;
      for (int column = 1; column <= kScreenColumns; ++column) {
        titleBar[column - 1] = ConsoleCell(c, column, 1);
      }
    }
    if (loopEnded) {
      FUZZ_CHECK(!questionAsked, "a key read after the save question was answered");
      questionAsked = true;
      FUZZ_CHECK(ConsoleRowText(c, kQuestionRow)
                     .starts_with("Do You Want to Save the changes made? (y/N) "),
                 "the save question is not on the screen");
      if (keys.keys.empty()) keys.keys.push_back(options.save ? 'y' : 'n');
    }
    if (options.signal && commands >= options.signalAfter &&
        (options.signalAfter == 0 || readsSinceSignalCommand++ == options.signalReadsInto)) {
      signalled = true;
      linesAtSignal = session != nullptr ? FormatLanguageText(*session) : loadedBytes;
      throw EndSignal{options.signalNumber};
    }
  };

  auto checkCommand = [&](std::uint8_t code, const Pc& p, const ListWindow& list,
                          const LineTable& lines) {
    FUZZ_CHECK(!loopEnded, "a command after the loop ended");
    session = &lines;
    ++commands;
    if (code == kKeyEsc) {
      loopEnded = true;
      linesAtEnd = FormatLanguageText(lines);
    }
    CheckListWindow(list, lineCount, code);
    CheckLines(lines, lineCount);
    const Console& c = p.console;
    FUZZ_CHECK(c.windowLeft == 1 && c.windowTop == 2 && c.windowRight == kScreenColumns &&
                   c.windowBottom == kScreenRows - 1,
               "after key %d the list window is not the active window", code);
    // The row's bytes at once: cell by cell, the comparison was a checked
    // loop after every command. A cell is its two bytes and nothing else.
    static_assert(sizeof(Cell) == 2);
    FUZZ_CHECK(std::memcmp(titleBar.data(), &ConsoleCell(c, 1, 1), sizeof(titleBar)) == 0,
               "after key %d the title bar changed", code);
  };

  int status = -1;
  bool failed = false;
  int errorCode = 0;
  bool damaged = false;
  std::string report;
  int signalCaught = 0;
  bool refusedChanged = false;
  try {
    status = RunProgram({kFileName}, pc, checkCommand, writer);
  } catch (const FileChangedMeanwhile& e) {
    refusedChanged = true;
    report = e.what();
  } catch (const FileError& e) {
    failed = true;
    errorCode = e.code;
    damaged = e.Damaged();
    report = e.what();
  } catch (const EndSignal& e) {
    signalCaught = e.number;
  }

  const std::string after = ReadRaw(kFileName);
  // What the file holds when the program leaves it alone.
  const std::string& untouched = changed ? changedBytes : std::string(file);
  const bool backupFails =
      backupChosen && WriteFails(options.failing == Failing::kBackupWrite, options.failAt,
                                 options.failing == Failing::kBackupFlush, loadedBytes.size());
  // What the session would rescue, and whether the program should have.
  std::string rescued;
  bool rescueExpected = false;
  if (backupFails) {
    FUZZ_CHECK(failed && errorCode == kErrorDiskWrite && !damaged,
               "a failed backup: status %d, error %d, damaged %d", status, errorCode, damaged);
    FUZZ_CHECK(firstRead, "a key was read after the backup failed");
    FUZZ_CHECK(!StatOf(std::string(kBackupFileName)).exists, "a failed backup was left");
    FUZZ_CHECK(after == untouched, "the file changed when the backup failed");
  } else {
    FUZZ_CHECK(ReadRaw(std::string(kBackupFileName)) == loadedBytes,
               "LANGUAGE.BAK does not hold the lines as loaded");
    expectedHere.emplace_back(kBackupFileName);
  }
  if (signalled) {
    FUZZ_CHECK(signalCaught == options.signalNumber, "signal %d ended the run as %d (status %d)",
               options.signalNumber, signalCaught, status);
    FUZZ_CHECK(after == untouched, "the file changed when a signal ended the run");
    rescued = linesAtSignal;
    rescueExpected = linesAtSignal != loadedBytes;
  } else if (!backupFails) {
    FUZZ_CHECK(signalCaught == 0, "signal %d from nowhere", signalCaught);
    FUZZ_CHECK(questionAsked, "the program ended without the save question");
    // The question's read was the last one: its key, from the keys or the
    // options byte, was the answer.
    const bool saved = AnswersYes(keys.lastWord);
    const bool fileChosen =
        options.failing == Failing::kFileWrite || options.failing == Failing::kFileFlush;
    // Rewriting in place, the lines are first kept in a rescue file; where
    // no place takes it the save is refused before the file's first byte.
    const bool keepFails = saved && !changed && options.linked && options.rescueFails &&
                           options.homeRescueFails && options.rescueFailAt < linesAtEnd.size();
    // A rewrite in place (the file has a second name) that shrinks the
    // file sends a Ctrl-Z after the lines, until the cut.
    const std::size_t written =
        linesAtEnd.size() + (options.linked && linesAtEnd.size() < untouched.size() ? 1 : 0);
    const bool saveFails =
        keepFails || (saved && !changed && fileChosen &&
                      WriteFails(options.failing == Failing::kFileWrite, options.failAt,
                                 options.failing == Failing::kFileFlush, written));
    const Stat now = StatOf(kFileName);
    if (options.linked) {
      FUZZ_CHECK(
          now.inode == before.inode && now.links == 2 && StatOf(kLinkName).inode == before.inode,
          "the file lost its second name");
    }
    if (saved && changed) {
      FUZZ_CHECK(refusedChanged,
                 "a file changed since the load was saved over (status %d, error %d)", status,
                 errorCode);
      FUZZ_CHECK(after == changedBytes, "the save wrote over another program's change");
      rescued = linesAtEnd;
      rescueExpected = linesAtEnd != loadedBytes;
    } else if (saveFails) {
      FUZZ_CHECK(failed && errorCode == kErrorDiskWrite, "a failed save: status %d, error %d",
                 status, errorCode);
      const bool mayDamage = !keepFails && options.linked &&
                             (options.failing == Failing::kFileFlush || options.failAt > 0);
      FUZZ_CHECK(damaged == mayDamage, "a failed save %s damaged, said %d (linked %d)",
                 mayDamage ? "was" : "was not", damaged, options.linked);
      if (!damaged) FUZZ_CHECK(after == untouched, "a failed save changed the file");
      rescued = linesAtEnd;
      rescueExpected = damaged || linesAtEnd != loadedBytes;
    } else {
      FUZZ_CHECK(!failed && status == 0, "status %d, error %d: %s", status, errorCode,
                 report.c_str());
      FUZZ_CHECK(ConsoleCursorVisible(pc.console), "the cursor was left hidden");
      const bool reminded =
          ConsoleRowText(pc.console, kQuestionRow + 1).starts_with("Don't Forget to Compile!");
      FUZZ_CHECK(reminded == saved, "answered %04x, reminded to compile %d", keys.lastWord,
                 reminded);
      if (!saved) {
        FUZZ_CHECK(after == untouched, "the file changed without a save");
        FUZZ_CHECK(changed || now.inode == before.inode, "the file was replaced without a save");
      } else {
        FUZZ_CHECK(after == linesAtEnd, "the file saved is not the lines as the loop left them");
        FUZZ_CHECK((now.inode == before.inode) == options.linked, "a file with %d names was %s",
                   options.linked ? 2 : 1, options.linked ? "replaced" : "rewritten in place");
      }
    }
  }
  if (options.linked) {
    FUZZ_CHECK(ReadRaw(kLinkName) == after, "the file's second name shows other bytes");
  }

  // Where the rescue should have gone.
  std::string rescueName;
  std::vector<std::string> expectedHome;
  if (rescueExpected) {
    if (!(options.rescueFails && options.rescueFailAt < rescued.size())) {
      rescueName = besideRescue;
      expectedHere.push_back(besideRescue);
    } else if (!(options.homeRescueFails && options.rescueFailAt < rescued.size())) {
      rescueName = homeRescue;
      expectedHome.emplace_back(kRescueStem);
    }
    if (!rescueName.empty()) {
      FUZZ_CHECK(ReadRaw(rescueName) == rescued, "the rescue file does not hold the lines");
      FUZZ_CHECK(StatOf(rescueName).mode == 0600, "the rescue file's mode is %o",
                 StatOf(rescueName).mode);
    }
  }
  // What a report says when no place took the rescue file.
  const std::string noRescue =
      std::string("; no rescue file could be written") +
      (options.rescueError == EFBIG ? ": the file-size limit stopped it too" : "");
  if (refusedChanged) {
    // The rescue file's name ends the report, however much of its path
    // goes before it.
    const std::string said = !rescueExpected      ? std::string("; no line was changed here")
                             : rescueName.empty() ? noRescue
                                                  : rescueName;
    FUZZ_CHECK(
        report.find("was changed by another program since it was loaded") != std::string::npos &&
            EndsWith(report, said) &&
            (rescueName.empty() || report.find("; the lines are saved in ") != std::string::npos),
        "the report \"%s\" does not end \"%s\"", report.c_str(), said.c_str());
  }
  if (failed && !backupFails) {
    const std::string said =
        !rescueExpected
            ? std::string()
            : (rescueName.empty() ? noRescue
                                  : "; the lines are saved in " + AbsolutePath(rescueName)) +
                  (damaged ? "; LANGUAGE.BAK holds the lines as loaded" : "");
    FUZZ_CHECK(said.empty() ? report.find("rescue") == std::string::npos &&
                                  report.find("saved in") == std::string::npos
                            : EndsWith(report, said),
               "the report \"%s\" does not end \"%s\"", report.c_str(), said.c_str());
  }
  for (int number = 0; number < options.rescuesTaken; ++number) {
    FUZZ_CHECK(ReadRaw(RescueName(number)) == "taken " + std::to_string(number),
               "a rescue name taken beforehand was written over");
  }
  std::sort(expectedHere.begin(), expectedHere.end());
  expectedHere.insert(std::lower_bound(expectedHere.begin(), expectedHere.end(), "home"), "home");
  const std::vector<std::string> here = Entries(".");
  const std::vector<std::string> inHome = Entries(home.c_str());
  FUZZ_CHECK(here == expectedHere, "%zu files left beside the file where %zu belong", here.size(),
             expectedHere.size());
  FUZZ_CHECK(inHome == expectedHome, "%zu files left in $HOME where %zu belong", inHome.size(),
             expectedHome.size());
  for (const std::string& name : here) {
    if (name != "home") unlink(name.c_str());
  }
  for (const std::string& name : inHome) unlink((home + "/" + name).c_str());
}

}  // namespace
}  // namespace nimbrel::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace nimbrel::fuzz;
  // The rescue's last place: a directory of the scratch directory, never
  // the real home.
  const std::string home = HomeDirectory();
  if (mkdir(home.c_str(), 0700) != 0 || setenv("HOME", home.c_str(), 1) != 0) std::abort();
  // The temporary directory, the place after $HOME, is one that isn't
  // there: a run never leaves a file outside the scratch directory.
  const std::string noTemp = InScratchDirectory::Path() + "/no-temporary-directory";
  if (setenv("TMPDIR", noTemp.c_str(), 1) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbrel;
  using namespace nimbrel::fuzz;
  InScratchDirectory scratch;
  InputReader in(data, size);
  const Options options = ReadOptions(in);
  std::size_t fileLength = in.Byte();
  fileLength |= static_cast<std::size_t>(in.Byte()) << 8;
  std::string_view file = in.Take(fileLength);
  std::string_view keyBytes = in.Rest();
  // A refused file never reaches the commands; the reader's own target
  // covers the refusal.
  if (!RefusalFor(kFileName, MeasureLanguageText(file)).empty()) return 0;
  RunWhole(file, keyBytes, options);
  return 0;
}
