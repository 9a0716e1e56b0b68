#include "terminal_bench.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "browser/main_screen.h"
#include "browser/moves.h"
#include "language_sample.h"
#include "lifecycle/language_file.h"
#include "platform/memory_backend.h"
#include "platform/terminal/screen_text.h"
#include "pty_terminal.h"

namespace nimbrel::bench {
namespace {

constexpr std::string_view kDown = "\x1b[B";
constexpr std::string_view kPageDown = "\x1b[6~";
constexpr std::string_view kFileName = "LANG.TXT";
constexpr int kListTop = 2;      // screen rows of the list window
constexpr int kListBottom = 24;
constexpr int kKeyFirstMs = 2000;  // a key's output must begin within this
constexpr int kKeyQuietMs = 20;    // and is complete after this long a pause

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A scratch directory holding one language file, removed afterwards.
class LanguageDir {
 public:
  LanguageDir(const std::string& scratch, const std::string& text) {
    std::string pattern = scratch + "/nimbrel-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + scratch);
    path_ = pattern;
    std::ofstream(path_ / kFileName, std::ios::binary) << text;
  }
  ~LanguageDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

void Dump(const char* what, std::string_view bytes, double minimum) {
  std::printf("--- %s: %zu bytes, fewest %.0f\n", what, bytes.size(), minimum);
  for (unsigned char ch : bytes) {
    if (ch == 0x1b) {
      std::printf("\\e");
    } else if (ch < 0x20 || ch == 0x7f) {
      std::printf("\\x%02x", ch);
    } else {
      std::putchar(ch);
    }
  }
  std::printf("\n");
}

// One key's effect: the bytes sent, the screens either side, the rows drawn.
struct KeyEffect {
  std::size_t bytes = 0;
  TermScreen before, after;
  std::size_t rowsDrawn = 0;
  int scrolls = 0;
  std::string sent;
};

KeyEffect Press(PtyTerminal& t, std::string_view key) {
  KeyEffect e;
  e.before = t.Snapshot();
  t.ResetDamage();
  const std::size_t mark = t.BytesSoFar();
  t.Send(key);
  if (!t.AwaitQuiet(kKeyFirstMs, kKeyQuietMs)) throw std::runtime_error("no answer to a key");
  e.after = t.Snapshot();
  e.bytes = t.BytesSoFar() - mark;
  e.sent = t.Output().substr(mark);
  e.rowsDrawn = t.DamagedRows().size();
  e.scrolls = t.Scrolls();
  return e;
}

std::vector<int> Rows(int first, int last) {
  std::vector<int> rows;
  for (int r = first; r <= last; ++r) rows.push_back(r);
  return rows;
}


struct ProbeUse {
  double cpuMs = 0;
  double peakKiB = 0;
};

ProbeUse ReadProbe(const std::string& path) {
  std::ifstream in(path);
  long user = 0, system = 0, peak = 0;
  if (!(in >> user >> system >> peak)) throw std::runtime_error("the probe wrote no figures");
  return {(user + system) / 1000.0, static_cast<double>(peak)};
}

// Esc, the save question, "n": the program ends without saving.
void Quit(PtyTerminal& t) {
  t.Send("\x1b");
  t.AwaitQuiet(kKeyFirstMs, 150);  // Esc alone waits out the escape delay
  t.Send("n");
  t.WaitExit(nullptr);
}

// The list rows the program must show after these moves from the start,
// worked out on the emulated console.
std::vector<std::string> ExpectedListRows(const std::string& text, int downs) {
  LineTable lines;
  SplitLanguageText(text, lines);
  MemoryBackend memory;
  Pc pc;
  pc.backend = &memory;
  Scratch scratch;
  ListWindow list = InitialListWindow(lines.LineCount);
  DrawFirstScreen(pc, lines, kFileName);
  for (int i = 0; i < downs; ++i) MoveDown(pc, list, lines, scratch);
  std::vector<std::string> rows;
  for (int r = kListTop; r <= kListBottom; ++r) rows.push_back(ConsoleRowUtf8(pc.console, r));
  return rows;
}

Figure StartUp(const TerminalBenchOptions& o, const std::string& text, const char* name,
               double targetMs) {
  LanguageDir dir(o.scratch, text);
  std::vector<double> samples;
  for (int run = 0; run < o.startRuns; ++run) {
    PtyTerminal t({o.binary, std::string(kFileName)}, dir.Path());
    if (!t.AwaitQuiet(kKeyFirstMs, 50)) throw std::runtime_error("no first screen");
    if (t.RowText(25).find("Enter Command") == std::string::npos) {
      throw std::runtime_error("the first screen lacks its prompt");
    }
    samples.push_back(Ms(t.LastByteAt() - t.Started()));
    Quit(t);
  }
  Figure f = Summarise(name, "ms", samples);
  if (targetMs > 0) {
    f.target = "median <= " + std::to_string(static_cast<int>(targetMs)) + " ms";
    f.met = f.median <= targetMs;
  }
  return f;
}

// What exec and the pseudo-terminal cost alone, for scale.
Figure ExecFloor(const TerminalBenchOptions& o) {
  LanguageDir dir(o.scratch, "");
  std::vector<double> samples;
  for (int run = 0; run < o.startRuns; ++run) {
    PtyTerminal t({o.floor}, dir.Path());
    if (!t.AwaitQuiet(kKeyFirstMs, 50)) throw std::runtime_error("the floor program wrote nothing");
    samples.push_back(Ms(t.LastByteAt() - t.Started()));
  }
  return Summarise("  floor: a static program writing one line", "ms", samples);
}

// Start, the given keys one at a time as a user types them, quit; the
// program's CPU time and peak memory, taken by the probe.
std::vector<ProbeUse> ProbedSessions(const TerminalBenchOptions& o, const std::string& text,
                                     int downs, int pages) {
  LanguageDir dir(o.scratch, text);
  const std::string result = dir.Path() + "/usage";
  std::vector<ProbeUse> uses;
  for (int run = 0; run < o.sessionRuns; ++run) {
    PtyTerminal t({o.probe, result, o.binary, std::string(kFileName)}, dir.Path());
    if (!t.AwaitQuiet(kKeyFirstMs, 30)) throw std::runtime_error("no first screen");
    for (int i = 0; i < downs; ++i) {
      t.Send(kDown);
      t.AwaitQuiet(kKeyFirstMs, 2);
    }
    for (int i = 0; i < pages; ++i) {
      t.Send(kPageDown);
      t.AwaitQuiet(kKeyFirstMs, 2);
    }
    Quit(t);
    uses.push_back(ReadProbe(result));
  }
  return uses;
}

Figure Column(const std::vector<ProbeUse>& uses, bool cpu, std::string name) {
  std::vector<double> samples;
  for (const ProbeUse& u : uses) samples.push_back(cpu ? u.cpuMs : u.peakKiB / 1024.0);
  return Summarise(std::move(name), cpu ? "ms" : "MiB", samples);
}

void ByteFigures(const TerminalBenchOptions& o, const std::string& text,
                 std::vector<Figure>& figures) {
  LanguageDir dir(o.scratch, text);
  PtyTerminal t({o.binary, std::string(kFileName)}, dir.Path());
  if (!t.AwaitQuiet(kKeyFirstMs, 50)) throw std::runtime_error("no first screen");

  std::vector<double> inside, insideMin, insideRows;
  for (int i = 0; i < 10; ++i) {
    KeyEffect e = Press(t, kDown);
    inside.push_back(static_cast<double>(e.bytes));
    insideMin.push_back(RewriteRowsCost(e.before, e.after, ChangedRows(e.before, e.after)));
    if (i == 0 && o.dump) Dump("one-line move inside the window", e.sent, insideMin.back());
    insideRows.push_back(static_cast<double>(e.rowsDrawn));
  }
  for (int i = 0; i < 12; ++i) Press(t, kDown);  // the selection to row 23

  std::vector<double> scroll, scrollMin, scrollRows, scrollCount;
  for (int i = 0; i < 20; ++i) {
    KeyEffect e = Press(t, kDown);
    const TermScreen shifted = ScrolledUp(e.before, kListTop, kListBottom);
    scroll.push_back(static_cast<double>(e.bytes));
    scrollMin.push_back(ScrollRegionUpCost(kListTop, kListBottom) +
                        RewriteRowsCost(shifted, e.after, {kListBottom - 1, kListBottom}));
    if (i == 0 && o.dump) Dump("scrolling move", e.sent, scrollMin.back());
    scrollRows.push_back(static_cast<double>(e.rowsDrawn));
    scrollCount.push_back(e.scrolls);
  }

  std::vector<double> page, pageMin, pageChanged;
  for (int i = 0; i < 10; ++i) {
    KeyEffect e = Press(t, kPageDown);
    page.push_back(static_cast<double>(e.bytes));
    pageMin.push_back(RewriteRowsCost(e.before, e.after, Rows(kListTop, kListBottom)));
    if (i == 0 && o.dump) Dump("page move", e.sent, pageMin.back());
    pageChanged.push_back(ChangedCellsCost(e.before, e.after));
  }

  std::vector<double> repaint, repaintMin, repaintChanged;
  for (int i = 0; i < 5; ++i) {
    Press(t, "?");
    KeyEffect e = Press(t, " ");
    repaint.push_back(static_cast<double>(e.bytes));
    repaintMin.push_back(RewriteRowsCost(e.before, e.after, ChangedRows(e.before, e.after)));
    if (i == 0 && o.dump) Dump("help screen left", e.sent, repaintMin.back());
    repaintChanged.push_back(ChangedCellsCost(e.before, e.after));
  }
  Quit(t);

  auto median = [](std::vector<double> v) { return Summarise("", "", std::move(v)).median; };

  Figure f = Summarise("bytes per one-line move inside the window", "B", inside);
  f.minimum = median(insideMin);
  const double insideMaxRows = Summarise("", "", insideRows).high;
  f.target = "2 rows drawn, <= 1.15x";
  f.met = insideMaxRows <= 2 && f.median <= 1.15 * f.minimum;
  figures.push_back(f);
  figures.push_back(Summarise("  rows drawn per one-line move inside", "rows", insideRows));

  f = Summarise("bytes per scrolling move at the bottom edge", "B", scroll);
  f.minimum = median(scrollMin);
  const double scrollMaxRows = Summarise("", "", scrollRows).high;
  f.target = "<= 1.15x minimum";
  f.met = f.median <= 1.15 * f.minimum && scrollMaxRows <= 2;
  figures.push_back(f);
  Figure rows = Summarise("  rows drawn per scrolling move", "rows", scrollRows);
  rows.target = "<= 2 (no repaint)";
  rows.met = scrollMaxRows <= 2;
  figures.push_back(rows);
  figures.push_back(Summarise("  region scrolls per scrolling move", "scrolls", scrollCount));

  f = Summarise("bytes per page move", "B", page);
  f.minimum = median(pageMin);
  f.target = "<= 1x (23 rows rewritten)";
  f.met = f.median <= f.minimum;
  figures.push_back(f);
  // Each move against its own minimum, not only the medians.
  int pagesOver = 0;
  for (std::size_t i = 0; i < page.size(); ++i) pagesOver += page[i] > pageMin[i] ? 1 : 0;
  f = Summarise("  page moves over their own minimum", "moves", {static_cast<double>(pagesOver)});
  figures.push_back(f);
  f = Summarise("  page move, fewest for the changed cells", "B", pageChanged);
  figures.push_back(f);

  f = Summarise("bytes per full repaint (help left)", "B", repaint);
  f.minimum = median(repaintMin);
  figures.push_back(f);
  figures.push_back(Summarise("  full repaint, fewest for the changed cells", "B", repaintChanged));
}

void BurstFigures(const TerminalBenchOptions& o, const std::string& text,
                  std::vector<Figure>& figures) {
  LanguageDir dir(o.scratch, text);
  const std::vector<std::string> expected = ExpectedListRows(text, 500);
  std::string burst;
  for (int i = 0; i < 500; ++i) burst += kDown;
  std::vector<double> settle, bytes;
  int wrong = 0;
  for (int run = 0; run < o.sessionRuns; ++run) {
    PtyTerminal t({o.binary, std::string(kFileName)}, dir.Path());
    if (!t.AwaitQuiet(kKeyFirstMs, 50)) throw std::runtime_error("no first screen");
    const std::size_t mark = t.BytesSoFar();
    t.Send(burst);
    const Clock::time_point sent = Clock::now();
    if (!t.AwaitQuiet(kKeyFirstMs, 300)) throw std::runtime_error("no answer to the burst");
    settle.push_back(Ms(t.LastByteAt() - sent));
    bytes.push_back(static_cast<double>(t.BytesSoFar() - mark));
    for (int r = kListTop; r <= kListBottom; ++r) {
      if (t.RowText(r) != expected[static_cast<std::size_t>(r - kListTop)]) {
        ++wrong;
        break;
      }
    }
    Quit(t);
  }
  Figure f = Summarise("500-Down burst: settled after its last byte", "ms", settle);
  f.target = "<= 10 ms";
  f.met = f.median <= 10;
  figures.push_back(f);
  f = Summarise("500-Down burst: bytes written", "B", bytes);
  f.target = "<= 3000 B";
  f.met = f.median <= 3000;
  figures.push_back(f);
  f = Summarise("500-Down burst: runs not 500 lines on", "runs",
                {static_cast<double>(wrong)});
  f.target = "none";
  f.met = wrong == 0;
  figures.push_back(f);
}

}  // namespace

std::vector<Figure> RunTerminalBench(const TerminalBenchOptions& o) {
  const std::string large = SampleLanguageText(2000);
  const std::string small = SampleLanguageText(23);
  std::vector<Figure> figures;

  Figure large2000 = StartUp(o, large, "first full screen, 2000 lines", 3);
  Figure small23 = StartUp(o, small, "first full screen, 23 lines", 0);
  figures.push_back(large2000);
  figures.push_back(small23);
  figures.push_back(ExecFloor(o));

  ByteFigures(o, large, figures);
  BurstFigures(o, large, figures);

  const auto session = ProbedSessions(o, large, 50, 20);
  Figure cpu = Column(session, true, "scripted session CPU (user+sys)");
  cpu.target = "<= 10 ms";
  cpu.met = cpu.median <= 10;
  Figure peak = Column(session, false, "scripted session peak RSS");
  peak.target = "<= 3 MiB";
  peak.met = peak.high <= 3;
  figures.push_back(cpu);
  figures.push_back(peak);

  const auto startLarge = ProbedSessions(o, large, 0, 0);
  const auto startSmall = ProbedSessions(o, small, 0, 0);
  Figure peakLarge = Column(startLarge, false, "start and quit peak RSS, 2000 lines");
  Figure peakSmall = Column(startSmall, false, "start and quit peak RSS, 23 lines");
  figures.push_back(peakLarge);
  figures.push_back(peakSmall);
  figures.push_back(Column(startLarge, true, "start and quit CPU, 2000 lines"));

  // Nearly flat: the large file costs little more than the small one.
  Figure growth = Summarise("start-up growth 23 -> 2000 lines", "ms",
                            {large2000.median - small23.median});
  growth.target = "<= 0.5 ms";
  growth.met = growth.median <= 0.5;
  figures.push_back(growth);
  Figure memory = Summarise("peak RSS growth 23 -> 2000 lines", "MiB",
                            {peakLarge.median - peakSmall.median});
  memory.target = "<= 0.75 MiB";
  memory.met = memory.median <= 0.75;
  figures.push_back(memory);
  return figures;
}

}  // namespace nimbrel::bench
