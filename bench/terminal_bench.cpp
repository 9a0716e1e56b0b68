#include "terminal_bench.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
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

using Key = PtyTerminal::Key;
constexpr std::string_view kFileName = "LANG.TXT";
constexpr int kListTop = 2;  // screen rows of the list window
constexpr int kListBottom = 24;
constexpr int kKeyFirstMs = 2000;  // a key's output must begin within this
constexpr int kKeyQuietMs = 20;    // and is complete after this long a pause

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A scratch directory holding one language file, removed afterwards.
class LanguageDir {
 public:
  LanguageDir(const std::string& scratch, const std::string& text) {
    std::string pattern = scratch + "/nimbrel-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed in " + scratch);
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

KeyEffect Press(PtyTerminal& t, std::string_view key, bool mustAnswer = true) {
  KeyEffect e;
  e.before = t.Snapshot();
  t.ResetDamage();
  const std::size_t mark = t.BytesSoFar();
  t.Send(key);
  if (!t.AwaitQuiet(kKeyFirstMs, kKeyQuietMs) && mustAnswer) {
    throw std::runtime_error("no answer to a key");
  }
  e.after = t.Snapshot();
  e.bytes = t.BytesSoFar() - mark;
  e.sent = t.Output().substr(mark);
  e.rowsDrawn = t.DamagedRows().size();
  e.scrolls = t.Scrolls();
  return e;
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

// The editors measured, each run the way a user starts it bare: no
// settings file, no plugins, no swap or history file written, the same
// TERM and the same file.
enum class Kind { kNimbrel, kNano, kVim };

struct Program {
  std::string name;
  Kind kind;
  std::vector<std::string> command;  // without the file's name
  std::string Shown() const {
    std::string text;
    for (const std::string& word : command) {
      const bool quote = word.find(' ') != std::string::npos;
      text += (text.empty() ? "" : " ") + (quote ? "'" + word + "'" : word);
    }
    return text + " " + std::string(kFileName);
  }
  std::vector<std::string> Argv(const std::string& file) const {
    std::vector<std::string> argv = command;
    argv.push_back(file);
    return argv;
  }
};

void AddPeers(std::vector<Program>& programs) {
  const char* nano = "/usr/bin/nano";
  const char* vim = "/usr/bin/vim";
  if (access(nano, X_OK) != 0 || access(vim, X_OK) != 0) {
    throw std::runtime_error(
        "nano and vim are needed for the peers (scripts/run-bench.sh installs "
        "them), or run with --no-peers");
  }
  // nano: no nanorc; it keeps no history and no backup unless told to.
  programs.push_back({"nano", Kind::kNano, {nano, "--ignorercfiles"}});
  // vim: no vimrc and no plugins (-u NONE), no viminfo (-i NONE), no swap
  // file (-n); then the same with the current line highlighted, set before
  // the first screen is drawn.
  programs.push_back({"vim", Kind::kVim, {vim, "-u", "NONE", "-i", "NONE", "-n"}});
  programs.push_back(
      {"vim+cul", Kind::kVim, {vim, "-u", "NONE", "-i", "NONE", "-n", "--cmd", "set cursorline"}});
}

// The program first, then nano, vim and vim with the current line (where
// the peers run), then the compared build (where one is given).
std::vector<Program> Programs(const TerminalBenchOptions& o) {
  std::vector<Program> programs = {{"Nimbrel", Kind::kNimbrel, {o.binary}}};
  if (o.peers) AddPeers(programs);
  if (!o.compare.empty()) programs.push_back({"compared", Kind::kNimbrel, {o.compare}});
  return programs;
}

bool RowHas(const PtyTerminal& t, int row, std::string_view text) {
  return t.RowText(row).find(text) != std::string::npos;
}

// The first full screen: for the program its list and prompt; for nano the
// file's first line under the title bar with the help lines below; for vim
// the file's first line at the top and the file's name on the message line.
bool FullScreen(Kind kind, const PtyTerminal& t, std::string_view firstLine) {
  switch (kind) {
    case Kind::kNimbrel: return RowHas(t, 25, "Enter Command");
    case Kind::kNano:
      return RowHas(t, 1, kFileName) && RowHas(t, 2, firstLine) && RowHas(t, 25, "^X");
    case Kind::kVim: return RowHas(t, 1, firstLine) && RowHas(t, 25, kFileName);
  }
  return false;
}

// Reads until the full screen is there and nothing has come for quietMs;
// false when it never came.
bool AwaitFullScreen(Kind kind, PtyTerminal& t, std::string_view firstLine, int quietMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kKeyFirstMs);
  if (!t.AwaitQuiet(kKeyFirstMs, quietMs)) return false;
  while (!FullScreen(kind, t, firstLine)) {
    if (Clock::now() > deadline || !t.Pump(quietMs)) return false;
    t.AwaitQuiet(0, quietMs);
  }
  return true;
}

// The visible start of the file's first line, to recognise it on screen.
std::string FirstLineNeedle(const std::string& text) {
  return text.substr(0, std::min(text.find('\r'), std::size_t{12}));
}

// Quits without saving: the program by Esc and "n" to the save question;
// nano by Ctrl-X (and "n" should it ask to save); vim by :q!.
void QuitProgram(Kind kind, PtyTerminal& t) {
  switch (kind) {
    case Kind::kNimbrel: Quit(t); return;
    case Kind::kNano:
      t.Send("\x18");
      t.AwaitQuiet(100, 30);
      if (RowHas(t, 23, "Save") || RowHas(t, 24, "Save")) t.Send("n");
      t.WaitExit(nullptr);
      return;
    case Kind::kVim:
      t.Send(":q!\r");
      t.WaitExit(nullptr);
      return;
  }
}

std::string Repeat(const std::string& bytes, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += bytes;
  return out;
}

// First full screen of each program, interleaved run by run so that the
// machine's load falls on all of them alike.
// On a terminal that answers the device attributes at once, as every
// common one does, or (silent) on one that answers nothing.
std::vector<Figure> StartUps(const TerminalBenchOptions& o, const std::vector<Program>& programs,
                             const std::string& text, const std::string& name,
                             bool silent = false) {
  LanguageDir dir(o.scratch, text);
  const std::string needle = FirstLineNeedle(text);
  std::vector<std::vector<double>> samples(programs.size());
  for (int run = 0; run < o.startRuns; ++run) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      PtyTerminal t(programs[p].Argv(std::string(kFileName)), dir.Path());
      if (silent) t.AnswerNothing();
      if (!AwaitFullScreen(programs[p].kind, t, needle, 50)) {
        throw std::runtime_error(programs[p].name + ": no full first screen");
      }
      samples[p].push_back(Ms(t.LastByteAt() - t.Started()));
      QuitProgram(programs[p].kind, t);
    }
  }
  std::vector<Figure> figures;
  for (auto& s : samples) figures.push_back(Summarise(name, "ms", s));
  return figures;
}

// The first screen by when the terminal's answers come back: at once,
// after 20 ms (within the first screen's wait), after 200 ms (past it),
// never; from a terminal that shows direct colour (DECRQSS gives the
// colour back) or one that answers the device attributes alone. The
// figures: when the full screen first stood, when the last byte came (a
// late answer in direct colour repaints), and the bytes until then.
void FirstFrames(const TerminalBenchOptions& o, const std::string& text,
                 std::vector<Figure>& figures) {
  LanguageDir dir(o.scratch, text);
  const int runs = std::max(3, o.startRuns / 5);
  const struct {
    const char* name;
    int delayMs;  // < 0: no answer
  } delays[] = {{"at once", 0}, {"after 20 ms", 20}, {"after 200 ms", 200}, {"never", -1}};
  for (bool direct : {true, false}) {
    for (const auto& d : delays) {
      if (!direct && d.delayMs < 0) continue;  // the same as direct colour's "never"
      std::vector<double> first, last, bytes;
      for (int run = 0; run < runs; ++run) {
        PtyTerminal t({o.binary, std::string(kFileName)}, dir.Path());
        if (d.delayMs < 0) t.AnswerNothing();
        t.AnswerAfter(std::chrono::milliseconds(std::max(d.delayMs, 0)), direct);
        const auto deadline = Clock::now() + std::chrono::milliseconds(kKeyFirstMs);
        while (!FullScreen(Kind::kNimbrel, t, "") && Clock::now() < deadline) t.Pump(5);
        first.push_back(Ms(t.LastByteAt() - t.Started()));
        // Until nothing more comes: a late answer in direct colour repaints.
        for (std::size_t seen = 0; seen != t.BytesSoFar();) {
          seen = t.BytesSoFar();
          t.Pump(300);
        }
        last.push_back(Ms(t.LastByteAt() - t.Started()));
        bytes.push_back(static_cast<double>(t.BytesSoFar()));
        Quit(t);
      }
      const std::string kind = direct ? "direct-colour terminal" : "16-colour terminal";
      const std::string what = std::string(", ") + kind + ", answers " + d.name;
      figures.push_back(Summarise("first frame" + what, "ms", first));
      figures.push_back(Summarise("  last byte of the start", "ms", last));
      figures.push_back(Summarise("  bytes of the start", "B", bytes));
    }
  }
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

// Start, the given keys one at a time as a user types them, quit; each
// program's CPU time and peak memory, taken by the probe, interleaved.
std::vector<std::vector<ProbeUse>> ProbedSessions(const TerminalBenchOptions& o,
                                                  const std::vector<Program>& programs,
                                                  const std::string& text, int downs, int pages) {
  LanguageDir dir(o.scratch, text);
  const std::string needle = FirstLineNeedle(text);
  const std::string result = dir.Path() + "/usage";
  std::vector<std::vector<ProbeUse>> uses(programs.size());
  for (int run = 0; run < o.sessionRuns; ++run) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      std::vector<std::string> argv = {o.probe, result};
      for (const std::string& word : programs[p].Argv(std::string(kFileName))) argv.push_back(word);
      PtyTerminal t(argv, dir.Path());
      if (!AwaitFullScreen(programs[p].kind, t, needle, 30)) {
        throw std::runtime_error(programs[p].name + ": no full first screen");
      }
      const std::string down = t.KeyBytes(Key::kDown), page = t.KeyBytes(Key::kPageDown);
      for (int i = 0; i < downs; ++i) {
        t.Send(down);
        t.AwaitQuiet(kKeyFirstMs, 2);
      }
      for (int i = 0; i < pages; ++i) {
        t.Send(page);
        t.AwaitQuiet(kKeyFirstMs, 2);
      }
      QuitProgram(programs[p].kind, t);
      uses[p].push_back(ReadProbe(result));
    }
  }
  return uses;
}

Figure Column(const std::vector<ProbeUse>& uses, bool cpu, std::string name) {
  std::vector<double> samples;
  for (const ProbeUse& u : uses) samples.push_back(cpu ? u.cpuMs : u.peakKiB / 1024.0);
  return Summarise(std::move(name), cpu ? "ms" : "MiB", samples);
}

// Nimbrel's figure with the peers' medians beside it.
Figure WithPeers(Figure nimbrel, const std::vector<Figure>& all) {
  for (std::size_t p = 1; p < all.size(); ++p) nimbrel.peers.push_back(all[p].median);
  return nimbrel;
}

double PeerMedian(const Figure& f, std::size_t peer) {
  return peer < f.peers.size() ? f.peers[peer] : -1;
}

std::string Ratio(double r) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2g", r);
  return text;
}

// Sets f's target to at most factor times a peer's median, where the peer ran.
void TargetAgainstPeer(Figure& f, std::size_t peer, double factor, const char* peerName) {
  const double median = PeerMedian(f, peer);
  if (median <= 0) return;
  f.target =
      "<= " + Ratio(factor) + "x " + peerName + " (" + Ratio(factor * median) + " " + f.unit + ")";
  f.met = f.median <= factor * median;
}

// The program's figure over the compared build's: at most its own.
Figure AgainstCompared(const Figure& ours, const Figure& compared) {
  // Built by appending: g++ 12 warns falsely of an overlap for a literal
  // + string + literal.
  std::string name = "  the same over the compared build's (";
  name += Ratio(compared.median);
  name += " " + ours.unit + ")";
  Figure f = Summarise(std::move(name), "x", {ours.median / compared.median});
  f.target = "<= 1";
  f.met = f.median <= 1;
  return f;
}

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

// A byte figure: the mean over the moves (with the median and spread
// beside it) against the bound's mean and median.
Figure BytesFigure(std::string name, const std::vector<double>& bytes,
                   const std::vector<double>& bound) {
  Figure f = Summarise(std::move(name), "B", bytes);
  f.middle = f.median;
  f.median = Mean(bytes);
  if (!bound.empty()) {
    f.minimum = Mean(bound);
    f.minimumMiddle = Summarise("", "", bound).median;
  }
  return f;
}

// Nimbrel's bytes per move of each kind, against the fewest the terminal
// needs for the same change (FewestBytes): Downs inside the window, Downs
// at its bottom edge (each scrolls the list by a line), Ups inside, Ups at
// its top edge, page moves.
struct MoveBytes {
  double inside = 0, scroll = 0, page = 0;
};

struct Moves {
  std::vector<double> bytes, bound, rows;
  int over = 0;  // moves that sent more than their own bound
};

MoveBytes ByteFigures(const TerminalBenchOptions& o, const std::string& text,
                      const std::string& label, ColourModel model, int pages, bool detail,
                      std::vector<Figure>& figures) {
  LanguageDir dir(o.scratch, text);
  std::vector<std::string> env;
  if (model == ColourModel::kDirect) env.push_back("COLORTERM=truecolor");
  PtyTerminal t({o.binary, std::string(kFileName)}, dir.Path(), env);
  if (!t.AwaitQuiet(kKeyFirstMs, 50)) throw std::runtime_error("no first screen");
  const std::string down = t.KeyBytes(Key::kDown), up = t.KeyBytes(Key::kUp);
  const std::string pageDown = t.KeyBytes(Key::kPageDown);
  const bool dump = o.dump && detail;
  bool regionSet = false;  // the bound's: set by the first scroll it counts
  auto measure = [&](const std::string& key, int count, Moves& m, const char* what) {
    for (int i = 0; i < count; ++i) {
      KeyEffect e = Press(t, key);
      const Fewest fewest = FewestBytes(e.before, e.after, regionSet, kListTop, kListBottom, model);
      regionSet = regionSet || fewest.scrolled;
      m.bytes.push_back(static_cast<double>(e.bytes));
      m.bound.push_back(fewest.bytes);
      m.rows.push_back(static_cast<double>(e.rowsDrawn));
      m.over += static_cast<double>(e.bytes) > fewest.bytes ? 1 : 0;
      if (dump && (i == 0 || i == 1)) Dump(what, e.sent, fewest.bytes);
      if (o.dump && static_cast<double>(e.bytes) > fewest.bytes) {
        Dump((std::string("over its fewest, ") + what + ", " + label).c_str(), e.sent,
             fewest.bytes);
      }
    }
  };
  // The highlight from the window's top row to its bottom row, 20 lines
  // on at the bottom edge, back to the top row, 20 lines back at the top
  // edge, then pages.
  Moves insideDown, scrollDown, insideUp, scrollUp, page;
  measure(down, kListBottom - kListTop, insideDown, "one-line move inside the window");
  measure(down, 20, scrollDown, "scrolling Down");
  measure(up, kListBottom - kListTop, insideUp, "Up inside the window");
  measure(up, 20, scrollUp, "scrolling Up");
  measure(pageDown, pages, page, "page move");

  Moves repaint;
  for (int i = 0; detail && i < 5; ++i) {
    Press(t, "?");
    measure(" ", 1, repaint, "help screen left");
  }
  Quit(t);

  const std::string in = ", " + label;
  auto add = [&](const std::string& name, const Moves& m, int maxRows) {
    Figure f = BytesFigure(name + in, m.bytes, m.bound);
    const double rows = Summarise("", "", m.rows).high;
    f.target = "<= fewest, every move";
    if (maxRows > 0) f.target += ", <= " + std::to_string(maxRows) + " rows";
    f.met = m.over == 0 && (maxRows == 0 || rows <= maxRows);
    figures.push_back(f);
    if (m.over > 0 || detail) {
      Figure over = Summarise("  moves over their own fewest", "moves", {double(m.over)});
      over.target = "none";
      over.met = m.over == 0;
      figures.push_back(over);
    }
  };
  add("bytes per Down inside the window", insideDown, 2);
  add("bytes per scrolling Down", scrollDown, 2);
  if (detail) {
    figures.push_back(Summarise("  rows drawn per scrolling Down", "rows", scrollDown.rows));
  }
  add("bytes per Up inside the window", insideUp, 2);
  add("bytes per scrolling Up", scrollUp, 2);
  add("bytes per PgDn", page, 0);
  if (detail) {
    Figure f = BytesFigure("bytes per full repaint (help left)", repaint.bytes, repaint.bound);
    figures.push_back(f);
  }
  return MoveBytes{Mean(insideDown.bytes), Mean(scrollDown.bytes), Mean(page.bytes)};
}

// Direct colour against 16 colours, move by move.
void DirectCost(const MoveBytes& indexed, const MoveBytes& direct, const std::string& label,
                std::vector<Figure>& figures) {
  const std::pair<const char*, double> moves[] = {
      {"Down inside", direct.inside / indexed.inside},
      {"scrolling Down", direct.scroll / indexed.scroll},
      {"PgDn", direct.page / indexed.page}};
  for (const auto& [what, ratio] : moves) {
    Figure f =
        Summarise(std::string("  direct / 16-colour bytes, ") + what + ", " + label, "x", {ratio});
    f.target = "<= 1.15";
    f.met = ratio <= 1.15;
    figures.push_back(f);
  }
}

// The bytes of a peer's moves at its bottom edge: enough Downs to bring the
// cursor there, then the measured ones, then page moves.
struct PeerMoves {
  double scroll = -1, page = -1;
};

PeerMoves PeerByteFigures(const TerminalBenchOptions& o, const Program& program,
                          const std::string& text) {
  LanguageDir dir(o.scratch, text);
  PtyTerminal t(program.Argv(std::string(kFileName)), dir.Path());
  if (!AwaitFullScreen(program.kind, t, FirstLineNeedle(text), 50)) {
    throw std::runtime_error(program.name + ": no full first screen");
  }
  const std::string down = t.KeyBytes(Key::kDown), pageDown = t.KeyBytes(Key::kPageDown);
  for (int i = 0; i < kTermRows + 5; ++i) Press(t, down, false);
  std::vector<double> scroll, page;
  for (int i = 0; i < 20; ++i) scroll.push_back(static_cast<double>(Press(t, down, false).bytes));
  for (int i = 0; i < 10; ++i) page.push_back(static_cast<double>(Press(t, pageDown, false).bytes));
  QuitProgram(program.kind, t);
  return {Mean(scroll), Mean(page)};
}

void BurstFigures(const TerminalBenchOptions& o, const std::vector<Program>& programs,
                  const std::string& text, std::vector<Figure>& figures) {
  LanguageDir dir(o.scratch, text);
  const std::string needle = FirstLineNeedle(text);
  const std::vector<std::string> expected = ExpectedListRows(text, 500);
  std::vector<std::vector<double>> settle(programs.size()), bytes(programs.size());
  int wrong = 0;
  for (int run = 0; run < o.sessionRuns; ++run) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const Program& program = programs[p];
      PtyTerminal t(program.Argv(std::string(kFileName)), dir.Path());
      if (!AwaitFullScreen(program.kind, t, needle, 50)) {
        throw std::runtime_error(program.name + ": no full first screen");
      }
      const std::string burst = Repeat(t.KeyBytes(Key::kDown), 500);
      const std::size_t mark = t.BytesSoFar();
      t.Send(burst);
      const Clock::time_point sent = Clock::now();
      if (!t.AwaitQuiet(kKeyFirstMs, 300)) throw std::runtime_error("no answer to the burst");
      settle[p].push_back(Ms(t.LastByteAt() - sent));
      bytes[p].push_back(static_cast<double>(t.BytesSoFar() - mark));
      if (p == 0) {
        for (int r = kListTop; r <= kListBottom; ++r) {
          if (t.RowText(r) != expected[static_cast<std::size_t>(r - kListTop)]) {
            ++wrong;
            break;
          }
        }
      }
      QuitProgram(program.kind, t);
    }
  }
  std::vector<Figure> s, b;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    s.push_back(Summarise("500-Down burst: settled after its last byte", "ms", settle[p]));
    b.push_back(Summarise("500-Down burst: bytes written", "B", bytes[p]));
  }
  Figure f = WithPeers(s[0], s);
  f.target = "<= 10 ms";
  f.met = f.median <= 10;
  figures.push_back(f);
  f = WithPeers(b[0], b);
  f.target = "<= 3000 B";
  f.met = f.median <= 3000;
  figures.push_back(f);
  f = Summarise("500-Down burst: runs not 500 lines on", "runs", {static_cast<double>(wrong)});
  f.target = "none";
  f.met = wrong == 0;
  figures.push_back(f);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<Figure> RunTerminalBench(const TerminalBenchOptions& o, RunHeading& heading) {
  const std::string large = SampleLanguageText(2000);
  const std::string small = SampleLanguageText(23);
  const std::string bundled = ReadFile(o.sample);
  const std::vector<Program> programs = Programs(o);
  const std::vector<Program> alone(programs.begin(), programs.begin() + 1);
  for (std::size_t p = 1; p < programs.size(); ++p) {
    heading.peerNames.push_back(programs[p].name);
    heading.peerCommands.push_back(programs[p].Shown());
  }
  std::vector<Figure> figures;

  // Peer 0 is nano, 1 plain vim (where the peers run); the compared build
  // is the last.
  std::vector<Program> builds = alone;
  if (!o.compare.empty()) builds.push_back(programs.back());
  const std::vector<Figure> starts = StartUps(o, programs, large, "first full screen, 2000 lines");
  Figure large2000 = WithPeers(starts[0], starts);
  if (o.peers) TargetAgainstPeer(large2000, 0, 0.55, "nano");
  Figure absolute = Summarise("  the same against its earlier target", "ms", {large2000.median});
  absolute.target = "median <= 3 ms";
  absolute.met = large2000.median <= 3;
  const Figure small23 = StartUps(o, alone, small, "first full screen, 23 lines")[0];
  figures.push_back(large2000);
  figures.push_back(absolute);
  if (!o.compare.empty()) figures.push_back(AgainstCompared(large2000, starts.back()));
  const std::vector<Figure> silent =
      StartUps(o, builds, large, "  the same, a terminal that answers nothing", true);
  figures.push_back(WithPeers(silent[0], silent));
  // The same with the files in memory, where flushing the backup to disk
  // costs nothing: the difference is what the disk costs before the first
  // screen.
  std::error_code noMemoryDir;
  if (std::filesystem::is_directory("/dev/shm", noMemoryDir) && o.scratch != "/dev/shm") {
    TerminalBenchOptions inMemory = o;
    inMemory.scratch = "/dev/shm";
    const Figure memory =
        StartUps(inMemory, alone, large, "  the same, files in memory (/dev/shm)")[0];
    figures.push_back(memory);
    figures.push_back(Summarise("  the disk's share (writing the backup)", "ms",
                                {large2000.median - memory.median}));
  }
  figures.push_back(small23);
  figures.push_back(ExecFloor(o));
  FirstFrames(o, large, figures);
  if (o.startOnly) return figures;

  // Every byte figure on the bench file and on the file of denser lines,
  // in 16 colours and in direct colour; the bundled sample beside them.
  const std::string dense = DenseLanguageText(2000);
  const struct {
    const std::string& text;
    const char* name;
    int pages;
  } files[] = {{large, "bench file", 10}, {dense, "dense file", 10}, {bundled, "sample", 5}};
  for (const auto& file : files) {
    const std::size_t first = figures.size();
    const MoveBytes indexed =
        ByteFigures(o, file.text, std::string(file.name) + ", 16-colour", ColourModel::kIndexed,
                    file.pages, &file.text == &large, figures);
    if (programs.size() > 1 && &file.text != &bundled) {
      std::vector<PeerMoves> peerMoves;
      for (std::size_t p = 1; p < programs.size(); ++p) {
        peerMoves.push_back(PeerByteFigures(o, programs[p], file.text));
      }
      for (std::size_t i = first; i < figures.size(); ++i) {
        Figure& f = figures[i];
        const bool scroll = f.name.rfind("bytes per scrolling Down", 0) == 0;
        const bool page = f.name.rfind("bytes per PgDn", 0) == 0;
        if (!scroll && !page) continue;
        for (const PeerMoves& m : peerMoves) f.peers.push_back(scroll ? m.scroll : m.page);
      }
    }
    const MoveBytes direct = ByteFigures(o, file.text, std::string(file.name) + ", direct",
                                         ColourModel::kDirect, file.pages, false, figures);
    DirectCost(indexed, direct, file.name, figures);
  }

  BurstFigures(o, programs, large, figures);

  const auto sessions = ProbedSessions(o, programs, large, 50, 20);
  std::vector<Figure> cpus, peaks;
  for (const auto& uses : sessions) {
    cpus.push_back(Column(uses, true, "session CPU (start, 50 Downs, 20 PgDns, quit)"));
    peaks.push_back(Column(uses, false, "session peak RSS"));
  }
  Figure cpu = WithPeers(cpus[0], cpus);
  if (o.peers) TargetAgainstPeer(cpu, 1, 0.45, "vim");
  Figure cpuAbsolute = Summarise("  the same against its earlier target", "ms", {cpu.median});
  cpuAbsolute.target = "<= 10 ms";
  cpuAbsolute.met = cpu.median <= 10;
  Figure peak = WithPeers(peaks[0], peaks);
  const double nanoPeak = o.peers ? PeerMedian(peak, 0) : -1;
  if (nanoPeak > 0) {
    peak.target = "< nano, every run";
    peak.met = peak.high < nanoPeak;
  }
  Figure peakAbsolute = Summarise("  the same against its earlier target", "MiB", {peak.high});
  peakAbsolute.target = "<= 3 MiB, every run";
  peakAbsolute.met = peak.high <= 3;
  figures.push_back(cpu);
  figures.push_back(cpuAbsolute);
  if (!o.compare.empty()) figures.push_back(AgainstCompared(cpu, cpus.back()));
  // The kernel's share alone: the same session against a program that
  // answers each key with a frame of about this size and does nothing else.
  const std::vector<Program> floor = {{"floor", Kind::kNimbrel, {o.floor}}};
  figures.push_back(Column(ProbedSessions(o, floor, large, 50, 20)[0], true,
                           "  floor: a static program making the same terminal calls"));
  figures.push_back(peak);
  figures.push_back(peakAbsolute);

  const auto startLarge = ProbedSessions(o, alone, large, 0, 0)[0];
  const auto startSmall = ProbedSessions(o, alone, small, 0, 0)[0];
  Figure peakLarge = Column(startLarge, false, "start and quit peak RSS, 2000 lines");
  Figure peakSmall = Column(startSmall, false, "start and quit peak RSS, 23 lines");
  figures.push_back(peakLarge);
  figures.push_back(peakSmall);
  figures.push_back(Column(startLarge, true, "start and quit CPU, 2000 lines"));

  // Nearly flat: the large file costs little more than the small one.
  Figure growth =
      Summarise("start-up growth 23 -> 2000 lines", "ms", {large2000.median - small23.median});
  growth.target = "<= 0.5 ms";
  growth.met = growth.median <= 0.5;
  figures.push_back(growth);
  Figure memory =
      Summarise("peak RSS growth 23 -> 2000 lines", "MiB", {peakLarge.median - peakSmall.median});
  memory.target = "<= 0.75 MiB";
  memory.met = memory.median <= 0.75;
  figures.push_back(memory);
  return figures;
}

}  // namespace nimbrel::bench
