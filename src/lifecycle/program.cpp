#include "lifecycle/program.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "browser/edit_current.h"
#include "browser/main_screen.h"
#include "browser/moves.h"
#include "browser/search.h"
#include "lifecycle/language_file.h"
#include "lifecycle/rescue.h"
#include "mci/view.h"
#include "platform/keys.h"
#include "platform/visible_text.h"
#include "reference/help_screen.h"
#include "reference/mci_chart.h"
#include "screen/color_writer.h"
#include "state/list_window.h"

namespace nimbrel {
namespace {

constexpr std::string_view kProgramLine = "Nimbrel v1.2 For Vantrell 3.xx";
constexpr std::uint8_t kRuleChar = 196;

// Everything the commands work on, for the dispatch table.
struct Session {
  Pc& pc;
  LineTable& lines;
  ListWindow& list;
  Scratch& scratch;
};

using Command = void (*)(Session&);

struct DispatchEntry {
  std::uint8_t code;  // a typed character or a scan code, after upper-casing
  Command command;
};

// Typed characters and scan codes share the table: the scan code of an
// extended key is dispatched like a character, and upper-cased like one.
// So fourteen extended keys are aliases of the letters and signs below.
static_assert(kScanUp == 'H' && kScanAltF1 == 'h');
static_assert(kScanDown == 'P' && kScanAltF9 == 'p');
static_assert(kScanPgUp == 'I' && kScanAltF2 == 'i');
static_assert(kScanPgDn == 'Q' && kScanAltF10 == 'q');
static_assert(kScanShiftF3 == 'V' && kScanCtrlPgDn == 'v');
static_assert(kScanDel == 'S' && kScanCtrlLeft == 's');
static_assert(kScanF5 == '?' && kScanAlt7 == '~');
constexpr DispatchEntry kDispatch[] = {
    {'H', [](Session& s) { MoveUp(s.pc, s.list, s.lines, s.scratch); }},
    {'P', [](Session& s) { MoveDown(s.pc, s.list, s.lines, s.scratch); }},
    {'I', [](Session& s) { PageUp(s.pc, s.list, s.lines, s.scratch); }},
    {'Q', [](Session& s) { PageDown(s.pc, s.list, s.lines, s.scratch); }},
    {kKeyEnter, [](Session& s) { EditCurrent(s.pc, s.list, s.lines, s.scratch); }},
    {'V', [](Session& s) { ViewCurrent(s.pc, s.list, s.lines, s.scratch); }},
    {'S', [](Session& s) { SearchLines(s.pc, s.list, s.lines, s.scratch); }},
    {'?', [](Session& s) { ShowHelp(s.pc, s.list, s.lines, s.scratch); }},
    {'~', [](Session& s) { ShowMciChart(s.pc, s.list, s.lines, s.scratch); }},
};

void WriteLine(Console& c, std::string_view text) {
  ConsoleWrite(c, text);
  ConsoleWriteLn(c);
}

void WriteRule(Console& c) {
  for (int i = 0; i < kScreenColumns; ++i) ConsoleWriteChar(c, kRuleChar);
  ConsoleWriteLn(c);
}

void WriteUsage(Console& c) {
  ConsoleClrScr(c);
  WriteLine(c, kProgramLine);
  WriteRule(c);
  WriteLine(c, "SYNTAX:");
  WriteLine(c, "NIMBREL.EXE <FILE>");
  ConsoleWriteLn(c);
  WriteLine(c, "<FILE> - Path and file name of the Language Text File");
  ConsoleWriteLn(c);
}

void RunCommandLoop(Session& session, const CommandWatcher& watcher) {
  std::uint8_t LastKey = 0;
  while (LastKey != kKeyEsc) {
    LastKey = PcReadKey(session.pc);
    std::uint8_t code = UpperCaseLetter(LastKey);
    for (const DispatchEntry& entry : kDispatch) {
      if (entry.code == code) {
        entry.command(session);
        if (watcher) watcher(code, session.pc, session.list, session.lines);
        break;
      }
    }
  }
  // The Esc that ends the loop is reported too: the next key read answers
  // the save question.
  if (watcher) watcher(kKeyEsc, session.pc, session.list, session.lines);
}

// What the program knows of the file while it runs: where it is, the lines
// as loaded (what LANGUAGE.BAK holds), and where its bytes go.
struct FileSession {
  const LanguageFile& file;
  // The lines as loaded, in the file's format: the backup's bytes, which
  // may be the table's loaded text (see UnfinishedBackup::Bytes), so they
  // are compared only while the table holds its lines.
  std::string_view loaded;
  FileWriter& writer;
};

// A kept copy that could not be removed.
LeftBehind KeptCopyLeft(const RescueFile& kept, int error) {
  LeftBehind left;
  left.Add("the copy of its lines kept meanwhile, " + kept.path +
           ", could not be removed: " + std::strerror(error));
  return left;
}

// Saves, or on failure rescues the lines and says where in the report. A
// rewrite in place first keeps the lines in a rescue file, which is the
// rescue when the rewrite fails and goes again once the file holds them.
// Gives what must be said once the terminal is back ("" when nothing).
std::string SaveOrRescue(const FileSession& f, const LineTable& lines) {
  const std::string bytes = FormatLanguageText(lines);
  bool keptCopy = false;
  RescueFile kept;
  const KeepCopy keep = [&](std::string_view newBytes) {
    keptCopy = true;
    kept = WriteRescue(f.file.path, newBytes, f.writer);
    if (kept.path.empty()) {
      throw FileError(kErrorDiskWrite, "cannot write " + f.file.path +
                                           " in place: its lines could not be kept first");
    }
  };
  try {
    SaveFormattedLines(f.file, lines, bytes, f.writer, keep);
  } catch (EndSignal& signal) {
    // Ended in a wait of the save: the copy kept for a rewrite in place is
    // the rescue, unless nothing needs one.
    if (!kept.path.empty()) {
      if (signal.damaged || bytes != f.loaded) {
        signal.rescued = kept.path;
      } else if (const int left = RemoveFile(kept.path, f.writer)) {
        signal.report = "nimbrel: " + Said(KeptCopyLeft(kept, left));
      }
    }
    throw;
  } catch (const FileError& error) {
    // Untouched and holding these very lines: nothing to rescue.
    if (!error.Damaged() && bytes == f.loaded) {
      const int left = kept.path.empty() ? 0 : RemoveFile(kept.path, f.writer);
      if (left == 0) throw;
      LeftBehind all = error.left;
      all.Add(KeptCopyLeft(kept, left));
      throw FileError(error.code, WithLeftBehind(error.what(), KeptCopyLeft(kept, left)), all);
    }
    const RescueFile rescue = keptCopy ? kept : WriteRescue(f.file.path, bytes, f.writer);
    std::string report = error.what();
    report += "; " + RescueReport(rescue);
    if (error.Damaged())
      report += "; " + std::string(kBackupFileName) + " holds the lines as loaded";
    throw FileError(error.code, report, error.left);
  }
  const int removed = kept.path.empty() ? 0 : RemoveFile(kept.path, f.writer);
  LeftBehind left = removed != 0 ? KeptCopyLeft(kept, removed) : LeftBehind{};
  left.Add(kept.left);
  if (left.Empty()) return "";
  return "nimbrel: " + f.file.path + " is saved, but " + Said(left);
}

// A file that is no longer the one loaded holds another program's work
// (or another operator's save): it is left as it is, and the lines go to
// the rescue file instead.
[[noreturn]] void LeaveChangedFile(const FileSession& f, const LineTable& lines,
                                   const LeftBehind& left = {}) {
  std::string report = "nimbrel: " + f.file.path +
                       " was changed by another program since it was loaded, and is left as it is";
  std::string bytes = FormatLanguageText(lines);
  if (bytes == f.loaded) {
    report += "; no line was changed here";
  } else {
    report += "; " + RescueReport(WriteRescue(f.file.path, bytes, f.writer));
  }
  throw FileChangedMeanwhile(WithLeftBehind(report, left));
}

void RefuseChangedFile(const FileSession& f, const LineTable& lines) {
  if (ChangedSinceLoaded(f.file, lines)) LeaveChangedFile(f, lines);
}

void ShutDown(Pc& pc, const FileSession& f, LineTable& lines, std::string& afterword) {
  Console& c = pc.console;
  ConsoleSetAttr(c, kAttrNormal);
  ConsoleWindow(c, 1, 1, kScreenColumns, kScreenRows);
  ConsoleClrScr(c);
  WriteLine(c, kProgramLine);
  WriteRule(c);
  ConsoleWriteLn(c);
  WriteLine(c, "Backup Created in current Directory before Editing (LANGUAGE.BAK) ");
  ConsoleWrite(c, "Do You Want to Save the changes made? (y/N) ");
  std::uint8_t answer = PcReadKey(pc);
  if (answer == 'Y' || answer == 'y') {
    RefuseChangedFile(f, lines);
    try {
      afterword = SaveOrRescue(f, lines);
    } catch (const FileChangedUnderWrite& changed) {
      // Changed in the moment between the check above and the write's own.
      LeaveChangedFile(f, lines, changed.left);
    }
    ConsoleWriteLn(c);
    WriteLine(c, "Don't Forget to Compile!");
  }
  ConsoleWriteLn(c);
  WriteLine(c, "Cleaning Up...");
  ReleaseLines(lines);
  ShowCursor(pc);
}

// On the way out after an end signal: changed lines go to the rescue file,
// without a word, as the terminal may be gone; only a loss (or a temporary
// file left) is reported, and a file the signal left part-rewritten.
void RescueOnEndSignal(const FileSession& f, const LineTable& lines, EndSignal& signal) {
  const std::string bytes = FormatLanguageText(lines);
  const std::string ended = "nimbrel: ended by signal " + std::to_string(signal.number) + "; ";
  if (signal.damaged) {
    // Ended part-way through a rewrite in place, whose kept copy has the
    // lines: that is said, as the file is no longer what it was.
    RescueFile kept;
    kept.path = signal.rescued;
    signal.report = ended + f.file.path + " may be left incomplete; " + RescueReport(kept) + "; " +
                    std::string(kBackupFileName) + " holds the lines as loaded";
    return;
  }
  if (bytes == f.loaded || !signal.rescued.empty()) return;
  const RescueFile rescue = WriteRescue(f.file.path, bytes, f.writer);
  if (rescue.path.empty() || !rescue.left.Empty()) {
    RescueFile where = rescue;
    where.left = {};
    signal.report = ended + RescueReport(where);
    if (rescue.path.empty()) {
      signal.report += "; the session's " + std::to_string(lines.LineCount) + " lines are lost";
    }
    signal.report = WithLeftBehind(signal.report, rescue.left);
  }
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, Pc& pc, const CommandWatcher& watcher,
               FileWriter& writer, std::string* afterword) {
  Console& c = pc.console;
  if (args.empty() || args[0].empty()) {
    WriteUsage(c);
    return 255;
  }
  std::string reason;
  if (!pc.backend->CanRun(reason)) {
    // TERM is named in it, and may hold anything.
    std::fprintf(stderr, "%s\n", VisibleText(reason).c_str());
    return 1;
  }
  HideCursor(pc);
  LanguageFile file{args[0]};
  CountLines(file);
  WriteColored(c, "`07 ");
  ConsoleClrScr(c);
  if (args.size() != 1) return 255;

  LineTable lines;
  LoadLines(file, lines);
  RefuseBackupOverLanguageFile(file);
  // Once LANGUAGE.BAK can be made (what refuses it refuses it with nothing
  // drawn), the terminal is set up: what it is asked travels while the
  // lines go into the backup and the first screen is worked out.
  UnfinishedBackup backup =
      StartBackup(lines, writer, &file.identity, [&pc] { pc.backend->Prepare(); });
  FileSession f{file, backup.Bytes(), writer};
  ListWindow list = InitialListWindow(lines.LineCount);
  Scratch scratch;
  DrawFirstScreen(pc, lines, file.path);
  // The list goes out before LANGUAGE.BAK's flush to disk and rename, the
  // slow end of its write; they are done before the first key is read. An
  // end signal that came meanwhile drops the backup unfinished: an older
  // LANGUAGE.BAK stays as it was.
  try {
    pc.backend->Present(c);
  } catch (EndSignal& signal) {
    signal.report = backup.write.Abandon();
    if (!signal.report.empty()) signal.report = "nimbrel: " + signal.report;
    throw;
  }
  backup.write.Finish();

  Session session{pc, lines, list, scratch};
  try {
    RunCommandLoop(session, watcher);
    std::string said;
    ShutDown(pc, f, lines, said);
    if (afterword != nullptr) *afterword = said;
  } catch (EndSignal& signal) {
    RescueOnEndSignal(f, lines, signal);
    throw;
  }
  return 0;
}

}  // namespace nimbrel
