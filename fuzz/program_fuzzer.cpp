// The whole program on the in-memory console, for any file and any stream
// of keys.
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
// Once the keys are used up, a fixed ending leaves whatever command is running and reaches
// the save question, which is answered y or n by the options byte (unless
// the keys got there first and answered it themselves). The question is
// known from the program's state, not from the screen, where a line of the
// file can hold its text: the loop reports the Esc that ends it, and the
// next read is the question, and its key is the answer. The program must
// end with status 0; LANGUAGE.BAK holds the file's lines as loaded; without
// a save the file is untouched, with one it holds the lines exactly as the
// loop left them; no temporary file is left behind.
//
// The input: an options byte, the file's length (two bytes, low first), the
// file, then the keys. Bit 0 of the options byte answers the question y;
// the other bits are free for choices to come. A choice that needs a value
// (a byte, a command number) takes it from bytes right after the options
// byte, only when its bit is set, so inputs without it keep their meaning.
#include <dirent.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_keys.h"
#include "lifecycle/language_file.h"
#include "lifecycle/program.h"
#include "state/list_window.h"

namespace nimbrel::fuzz {
namespace {

constexpr const char* kFileName = "LANG.TXT";

void CheckListWindow(const ListWindow& w, int lineCount, std::uint8_t key) {
  if (lineCount == 0) {
    FUZZ_CHECK(w.TopLine == 1 && w.BottomLine == 0 && w.CurrentLine == 0,
               "after %d, an empty file's window moved: %d %d %d", key, w.TopLine,
               w.BottomLine, w.CurrentLine);
    return;
  }
  const int rows = lineCount < kListRows ? lineCount : kListRows;
  FUZZ_CHECK(w.BottomLine == w.TopLine + rows - 1 && w.TopLine >= 1 &&
                 w.BottomLine <= lineCount && w.TopLine <= w.CurrentLine &&
                 w.CurrentLine <= w.BottomLine &&
                 w.CursorRow == w.CurrentLine - w.TopLine + 1,
             "after key %d with %d lines: top %d bottom %d current %d row %d", key, lineCount,
             w.TopLine, w.BottomLine, w.CurrentLine, w.CursorRow);
}

void CheckLines(const LineTable& lines, int lineCount) {
  FUZZ_CHECK(lines.LineCount == lineCount && lines.slots.size() == std::size_t(lineCount),
             "LineCount %d, %zu slots, loaded %d", lines.LineCount, lines.slots.size(),
             lineCount);
  // Two memchr a line: find_first_of calls memchr once a byte, and this
  // runs on every line after every command.
  for (const Line& line : lines.slots) {
    const std::string_view text = line.View();
    FUZZ_CHECK(std::memchr(text.data(), '\r', text.size()) == nullptr &&
                   std::memchr(text.data(), '\x1a', text.size()) == nullptr,
               "a line holds a line end or a Ctrl-Z");
  }
}

int FilesHere() {
  int count = 0;
  DIR* dir = opendir(".");
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  closedir(dir);
  return count;
}

// Shut-down's rows: the program line, the rule, the empty row its wrap
// leaves, an empty line, the backup note, then the question on row 6 and,
// after a save, the reminder on row 7.
constexpr int kQuestionRow = 6;

// What the input chooses besides the file and the keys.
struct Options {
  bool save = false;
};

Options ReadOptions(InputReader& in) {
  const std::uint8_t bits = in.Byte();
  Options options;
  options.save = (bits & 1) != 0;
  return options;
}

bool AnswersYes(std::uint16_t word) {
  const auto ch = static_cast<std::uint8_t>(word & 0xFF);
  return ch == 'y' || ch == 'Y';
}

// The real program, ended by a fixed run of keys that leaves every command.
void RunWhole(std::string_view file, std::string_view keyBytes, const Options& options) {
  unlink(std::string(kBackupFileName).c_str());
  WriteRaw(kFileName, file);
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

  // The first read finds the first screen drawn: its title bar must stay.
  bool firstRead = true;
  std::array<Cell, kScreenColumns> titleBar;
  bool loopEnded = false;
  std::string linesAtEnd;  // the lines as the loop left them, as a save writes them
  bool questionAsked = false;
  keys.beforeRead = [&](const Console& c) {
    if (firstRead) {
      firstRead = false;
      for (int column = 1; column <= kScreenColumns; ++column) {
        titleBar[column - 1] = ConsoleCell(c, column, 1);
      }
    }
    if (!loopEnded) return;
    FUZZ_CHECK(!questionAsked, "a key read after the save question was answered");
    questionAsked = true;
    FUZZ_CHECK(ConsoleRowText(c, kQuestionRow)
                   .starts_with("Do You Want to Save the changes made? (y/N) "),
               "the save question is not on the screen");
    if (keys.keys.empty()) keys.keys.push_back(options.save ? 'y' : 'n');
  };

  auto checkCommand = [&](std::uint8_t code, const Pc& p, const ListWindow& list,
                          const LineTable& lines) {
    FUZZ_CHECK(!loopEnded, "a command after the loop ended");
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
    for (int column = 1; column <= kScreenColumns; ++column) {
      FUZZ_CHECK(ConsoleCell(c, column, 1) == titleBar[column - 1],
                 "after key %d the title bar changed at column %d", code, column);
    }
  };
  int status = RunProgram({kFileName}, pc, checkCommand);
  FUZZ_CHECK(status == 0, "status %d", status);
  FUZZ_CHECK(questionAsked, "the program ended without the save question");
  FUZZ_CHECK(ConsoleCursorVisible(pc.console), "the cursor was left hidden");

  FUZZ_CHECK(ReadRaw(std::string(kBackupFileName)) == FormatLanguageText(loaded),
             "LANGUAGE.BAK does not hold the lines as loaded");
  // The question's read was the last one: its key, from the keys or the
  // options byte, was the answer.
  const bool saved = AnswersYes(keys.lastWord);
  const bool reminded =
      ConsoleRowText(pc.console, kQuestionRow + 1).starts_with("Don't Forget to Compile!");
  FUZZ_CHECK(reminded == saved, "answered %04x, reminded to compile %d", keys.lastWord,
             reminded);
  const std::string after = ReadRaw(kFileName);
  if (!saved) {
    FUZZ_CHECK(after == file, "the file changed without a save");
  } else {
    FUZZ_CHECK(after == linesAtEnd, "the file saved is not the lines as the loop left them");
  }
  FUZZ_CHECK(FilesHere() == 2, "%d files left where 2 belong", FilesHere());
}

}  // namespace
}  // namespace nimbrel::fuzz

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
