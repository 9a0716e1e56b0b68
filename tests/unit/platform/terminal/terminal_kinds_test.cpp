// The frame writer on the terminfo entries of the terminals Nimbrel is
// tried on: the capabilities it expands itself give what tiparm and tputs
// give, padding never goes out as text, and the screens the program really
// draws (the list's moves and pages, edits, the help, the chart, the View)
// replay on each to show the console cell for cell.
#include "platform/posix/terminal_caps.h"
#include "platform/posix/terminfo.h"
#include "platform/terminal/cap_expand.h"
#include "platform/terminal/cap_table.h"
#include "platform/terminal/console_vt_caps.h"
#include "platform/terminal/frame_writer.h"

// Before term.h, whose capability macros (bell, lines...) would spoil them.
#include "lifecycle/program.h"
#include "platform/keys.h"
#include "platform/memory_backend.h"
#include "support/scratch_dir.h"
#include "unit/platform/terminal/reference_frame_writer.h"
#include "unit/platform/terminal/vterm_replay.h"

#include <curses.h>
#include <fcntl.h>
#include <term.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

using replay::Emulator;
using replay::Mismatch;
using replay::Printable;
using replay::Shows;

constexpr const char* kTerminals[] = {
    "xterm",           "xterm-256color", "xterm-direct", "screen",
    "screen-256color", "tmux-256color",  "linux",        "vt100",
    "vt102",           "vt220",          "ansi",         "rxvt-unicode",
    "putty",           "konsole",        "alacritty",    "st"};

// Loads a terminfo entry as the program's terminal for the scope's length.
class Entry {
 public:
  explicit Entry(const char* name) {
    fd_ = open("/dev/null", O_WRONLY);
    int error = 0;
    found_ = TerminfoLoad(name, fd_, error);
  }
  ~Entry() {
    if (found_) TerminfoUnload();
    if (fd_ >= 0) close(fd_);
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  bool Found() const { return found_; }

  // As the program reads it, sized as the emulator is.
  TerminalCaps Caps(std::string_view colorTerm = {}) const {
    TerminalCaps caps = CurrentTerminalCaps("", colorTerm);
    caps.cursorDown1 = Padded(Raw("cud1"), caps.padding);  // the emulator has no driver to add a CR
    caps.termRows = kScreenRows;
    caps.termColumns = kScreenColumns;
    return caps;
  }
  static std::string Raw(const char* name) {
    const char* value = tigetstr(name);
    return value == nullptr || value == reinterpret_cast<char*>(-1) ? "" : value;
  }

 private:
  int fd_ = -1;
  bool found_ = false;
};

std::string* gCollected = nullptr;
int Collect(int ch) {
  gCollected->push_back(static_cast<char>(ch));
  return ch;
}

// What terminfo's own tputs sends for the capability.
std::string ByTputs(const std::string& raw, int a = 0, int b = 0, bool parameterised = false) {
  if (raw.empty()) return "";
  std::string out;
  gCollected = &out;
  const char* expanded = parameterised ? tiparm(raw.c_str(), a, b) : raw.c_str();
  if (expanded != nullptr) tputs(expanded, 1, Collect);
  gCollected = nullptr;
  return out;
}

TEST(Padding, DroppedWhereNotNeededElsePadCharacters) {
  Padding fast;
  Padding slow;
  slow.needed = true;
  slow.baud = 1200;
  Padding withPadChar = slow;
  withPadChar.padChar = '\x7f';
  Padding noPadChar = slow;
  noPadChar.noPadChar = true;
  const struct {
    const char* cap;
    const Padding& padding;
    std::string out;
  } cases[] = {
      {"\x1b[H\x1b[J$<50>", fast, "\x1b[H\x1b[J"},
      {"$<2>\x1b[1m$<2/>", fast, "\x1b[1m"},
      {"\x1b[K$<3*>", fast, "\x1b[K"},
      {"\x1b[H\x1b[J$<50>", slow, "\x1b[H\x1b[J" + std::string(6, '\0')},  // 50 ms at 120 chars/s
      {"\x1b[K$<2.5*/>", withPadChar, "\x1b[K\x7f"},
      {"\x1b[K$<3>", noPadChar, "\x1b[K"},
      {"a$<x>b$<5", fast, "a$<x>b$<5"},  // no padding: the text stays
      {"$$<1>", fast, "$"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(Printable(Padded(test.cap, test.padding)), Printable(test.out))
        << Printable(test.cap);
  }
}

// Every capability the writer expands itself, or keeps as it stands, is
// what tputs sends for it, on every terminal of the list the machine has.
TEST(TerminalKinds, CapabilitiesAreWhatTiparmAndTputsGive) {
  int tried = 0;
  for (const char* name : kTerminals) {
    SCOPED_TRACE(name);
    Entry entry(name);
    if (!entry.Found()) continue;
    ++tried;
    const TerminalCaps caps = entry.Caps();
    const CapTable table(caps);
    const struct {
      Expansion which;
      const char* cap;
    } expansions[] = {{kCup, "cup"}, {kHpa, "hpa"},     {kVpa, "vpa"},
                      {kCuf, "cuf"}, {kSetaf, "setaf"}, {kSetab, "setab"}};
    for (const auto& e : expansions) {
      // Direct colour sends RGB, not the entry's colours: the replay checks it.
      if (caps.directColor && e.which >= kSetaf) continue;
      const std::string raw = Entry::Raw(e.cap);
      // The colours: the 16 the console's attributes use.
      const int high =
          e.which == kCup ? kScreenRows : (e.which >= kSetaf ? std::min(caps.colors, 16) : 80);
      for (int a = 0; a < high; ++a) {
        for (int b : {0, 1, 9, 10, 79}) {
          if (e.which != kCup && b != 0) continue;
          std::string want = ByTputs(raw, a, b, true);
          // ECMA-48 lets a position's parameters of 1 go unsaid, and the
          // writer says them not: "ESC [ 5 H" is row 5, column 1.
          if (e.which == kCup && b == 0 && raw == "\x1b[%i%p1%d;%p2%dH") {
            want = a == 0 ? "\x1b[H" : "\x1b[" + std::to_string(a + 1) + "H";
          }
          ASSERT_EQ(Printable(table.Expanded(e.which, a, b)), Printable(want))
              << e.cap << " " << a << "," << b;
          ASSERT_EQ(table.Length(e.which, a, b), want.size()) << e.cap << " " << a << "," << b;
        }
        if (e.which == kCup) {
          std::uint8_t row[kScreenColumns];
          table.CupLengths(a, kScreenColumns, 255, row);
          for (int b = 0; b < kScreenColumns; ++b) {
            ASSERT_EQ(row[b], table.Length(kCup, a, b)) << "cup " << a << "," << b;
          }
        }
      }
    }
    const struct {
      const std::string& kept;
      const char* cap;
    } plain[] = {
        {caps.cursorRight1, "cuf1"}, {caps.carriageReturn, "cr"},    {caps.clearScreen, "clear"},
        {caps.clearToEol, "el"},     {caps.resetAttributes, "sgr0"}, {caps.bold, "bold"},
        {caps.blink, "blink"},       {caps.reverse, "rev"},          {caps.scrollUp1, "ind"},
        {caps.scrollDown1, "ri"},    {caps.cursorHidden, "civis"},   {caps.cursorNormal, "cnorm"},
        {caps.audibleBell, "bel"}};
    for (const auto& p : plain) {
      EXPECT_EQ(Printable(p.kept), Printable(ByTputs(Entry::Raw(p.cap)))) << p.cap;
      EXPECT_EQ(p.kept.find("$<"), std::string::npos) << p.cap;
    }
  }
  EXPECT_GT(tried, 0);
}

// Records the console each time the program shows it.
class Recorder : public MemoryBackend {
 public:
  std::vector<Console> frames;
  std::uint16_t ReadKeyWord(const Console& c, bool pasteAccepted) override {
    frames.push_back(c);
    return MemoryBackend::ReadKeyWord(c, pasteAccepted);
  }
  void Tone(const Console& c, int hertz, int milliseconds) override {
    frames.push_back(c);
    MemoryBackend::Tone(c, hertz, milliseconds);
  }
  void Pause(const Console& c, int milliseconds) override {
    frames.push_back(c);
    MemoryBackend::Pause(c, milliseconds);
  }
};

// A language file of lines the list draws in every way: colour codes of
// both kinds, MCI codes, blanks, control bytes, lines longer than a row.
std::string SampleFile(std::mt19937& random) {
  static const char* kPieces[] = {"`1FBlue ",     "|04red ",  "`0EYellow ", "~UN ",     "~BN text ",
                                  "plain words ", "\x01\x02", "|15",        "`70grey ", "  "};
  std::string file;
  for (int line = 0; line < 70; ++line) {
    const int pieces = std::uniform_int_distribution<int>(0, 14)(random);
    for (int p = 0; p < pieces; ++p) {
      file +=
          kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(random)];
    }
    file += "\r\n";
  }
  return file;
}

// A session of random commands, each run to its end: moves, pages, edits,
// the help, the chart, the View; then Esc and no save.
void ScriptSession(std::mt19937& random, MemoryBackend& keys) {
  for (int command = 0; command < 30; ++command) {
    switch (std::uniform_int_distribution<int>(0, 9)(random)) {
      case 0:
      case 1: keys.Extended(kScanDown); break;
      case 2: keys.Extended(kScanUp); break;
      case 3: keys.Extended(kScanPgDn); break;
      case 4: keys.Extended(kScanPgUp); break;
      case 5: keys.Key(kKeyEnter).Type("x|14y").Extended(kScanLeft).Type("z").Key(kKeyEnter); break;
      case 6: keys.Type("?").Type(" "); break;
      case 7:
        keys.Type("~");
        for (int page = 0; page < 12; ++page) keys.Type(" ");
        break;
      case 8: keys.Type("V").Type(" "); break;
      default: keys.Extended(kScanDown).Extended(kScanDown).Extended(kScanDown); break;
    }
  }
  keys.Key(kKeyEsc).Type("n");
}

std::vector<Console> RecordSession(unsigned seed) {
  std::mt19937 random(seed);
  test_support::ScratchDir dir;
  dir.Write("LANG.TXT", SampleFile(random));
  Recorder recorder;
  ScriptSession(random, recorder);
  Pc pc;
  pc.backend = &recorder;
  EXPECT_EQ(RunProgram({"LANG.TXT"}, pc), 0);
  return recorder.frames;
}

struct Kind {
  const char* name;
  const char* colorTerm;
};

std::vector<Kind> Kinds() {
  std::vector<Kind> kinds;
  for (const char* name : kTerminals) kinds.push_back({name, ""});
  kinds.push_back({"xterm-256color", "truecolor"});
  kinds.push_back({"screen", "24bit"});
  return kinds;
}

TEST(TerminalKinds, ProgramScreensReplayOnEveryTerminal) {
  std::vector<std::vector<Console>> sessions;
  for (unsigned seed = 1; seed <= 6; ++seed) sessions.push_back(RecordSession(seed));
  const std::vector<Kind> kinds = Kinds();
  int tried = 0;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(std::string(kind.name) + " " + kind.colorTerm);
    Entry entry(kind.name);
    if (!entry.Found()) continue;
    ++tried;
    const TerminalCaps caps = entry.Caps(kind.colorTerm);
    Shows shows(caps.colors);
    shows.direct = caps.directColor;
    shows.hidesCursor = !caps.cursorHidden.empty();
    for (std::size_t session = 0; session < sessions.size(); ++session) {
      SCOPED_TRACE("session " + std::to_string(session + 1));
      FrameWriter writer(caps);
      Emulator term;
      const std::vector<Console>& frames = sessions[session];
      for (std::size_t frame = 0; frame < frames.size(); ++frame) {
        std::string bytes;
        writer.Frame(frames[frame], bytes);
        if (frame % 7 == 3) writer.Bell(bytes);
        if (frame % 11 == 5) writer.Tone(440, 10, bytes);
        term.Feed(bytes);
        ASSERT_EQ(bytes.find("$<"), std::string::npos) << Printable(bytes);
        ASSERT_EQ(Mismatch(term, frames[frame], shows), "")
            << "frame " << frame << ": " << Printable(bytes);
      }
    }
  }
  EXPECT_GT(tried, 0);
}

// A bottom row cleared in a colour to its last cell, as the search's
// questions leave it, shows in full on every entry that has a way to paint
// the bottom-right cell without the wrap (ansi inserts it with ich); only
// an entry with none leaves that one cell as it was.
TEST(TerminalKinds, TheBottomRowIsPaintedToItsLastCell) {
  int tried = 0;
  for (const char* name : kTerminals) {
    SCOPED_TRACE(name);
    Entry entry(name);
    if (!entry.Found()) continue;
    ++tried;
    const TerminalCaps caps = entry.Caps();
    const bool wrapsAtOnce = caps.autoMargins && !caps.lateWrap;
    const bool hasAWay = (!caps.autoMarginsOff.empty() && !caps.autoMarginsOn.empty()) ||
                         !caps.insertCharacter.empty() || !caps.insertCharacters.empty() ||
                         (!caps.insertOn.empty() && !caps.insertOff.empty());
    Shows shows(caps.colors);
    shows.direct = caps.directColor;
    shows.hidesCursor = !caps.cursorHidden.empty();
    FrameWriter writer(caps);
    Emulator term;
    Console console;
    console.cursorStart = kCursorHiddenStart;
    for (int column = 1; column <= kScreenColumns; ++column) {
      ConsoleCell(console, column, kScreenRows) = Cell{' ', 0x1F};
    }
    const char question[] = "Search String Case [S]ensitive or [I]nsensitive?";
    for (int i = 0; question[i] != 0; ++i) {
      ConsoleCell(console, i + 1, kScreenRows) = Cell{static_cast<std::uint8_t>(question[i]), 0x1F};
    }
    std::string bytes;
    writer.Frame(console, bytes);
    term.Feed(bytes);
    const int corner = kScreenRows * kScreenColumns - 1;
    EXPECT_EQ(Mismatch(term, console, shows, wrapsAtOnce && !hasAWay ? corner : -1), "")
        << Printable(bytes);
    if (std::string_view(name) == "ansi") {
      EXPECT_TRUE(wrapsAtOnce && hasAWay);
      EXPECT_NE(bytes.find("\x1b[1@"), std::string::npos) << Printable(bytes);
    }
  }
  EXPECT_GT(tried, 0);
}

// The frames of the program's screens, worked out with the writer's
// shortcuts, are the plain reference writer's on every terminal; a frame
// that scrolls is no longer than the reference's plain one (the test above
// replays it), and both writers then start again from a cleared screen.
TEST(TerminalKinds, ProgramFramesAreTheReferenceWritersOnEveryTerminal) {
  std::vector<std::vector<Console>> sessions;
  for (unsigned seed = 11; seed <= 14; ++seed) sessions.push_back(RecordSession(seed));
  int tried = 0;
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(std::string(kind.name) + " " + kind.colorTerm);
    Entry entry(kind.name);
    if (!entry.Found()) continue;
    ++tried;
    const TerminalCaps caps = entry.Caps(kind.colorTerm);
    for (const std::vector<Console>& frames : sessions) {
      FrameWriter writer(caps);
      ReferenceFrameWriter reference(caps);
      for (std::size_t frame = 0; frame < frames.size(); ++frame) {
        std::string bytes, expected;
        writer.Frame(frames[frame], bytes);
        reference.Frame(frames[frame], expected);
        if (reference.Scrolled()) {
          ASSERT_LE(bytes.size(), expected.size()) << "frame " << frame << ": " << Printable(bytes);
          writer.Invalidate();
          reference.Invalidate();
          continue;
        }
        ASSERT_EQ(Printable(bytes), Printable(expected)) << "frame " << frame;
      }
    }
  }
  EXPECT_GT(tried, 0);
}

// The Windows console's VT mode has no terminfo entry: the writer is fed a
// fixed set. Replayed here, its frames show the program's screens exactly,
// in the PC's own RGB colours, blink as blink, and the cursor as set; only
// changes go out (a one-line move costs a small part of the first frame).
TEST(TerminalKinds, TheWindowsConsolesFixedSetReplaysTheProgramsScreens) {
  const TerminalCaps caps = ConsoleVtCaps(kScreenRows, kScreenColumns);
  Shows shows(caps.colors);
  shows.direct = true;
  for (unsigned seed = 21; seed <= 24; ++seed) {
    SCOPED_TRACE("session " + std::to_string(seed));
    const std::vector<Console> frames = RecordSession(seed);
    FrameWriter writer(caps);
    Emulator term;
    std::string enter;
    writer.Enter(enter);
    term.Feed(enter);
    for (std::size_t frame = 0; frame < frames.size(); ++frame) {
      std::string bytes;
      writer.Frame(frames[frame], bytes);
      term.Feed(bytes);
      ASSERT_EQ(Mismatch(term, frames[frame], shows), "")
          << "frame " << frame << ": " << Printable(bytes);
    }
  }
  // The PC's brown as AA5500, and blink.
  Console console;
  ConsoleSetAttr(console, 0x86);
  ConsoleWrite(console, "b");
  FrameWriter writer(caps);
  std::string first, second;
  writer.Frame(console, first);
  EXPECT_NE(first.find("\x1b[38;2;170;85;0m"), std::string::npos) << Printable(first);
  Emulator term;
  term.Feed(first);
  EXPECT_TRUE(term.At(0, 0).blink);
  EXPECT_EQ(term.At(0, 0).foreground, replay::kRgb | 0xAA5500);
  ConsoleGotoXY(console, 40, 12);
  ConsoleWrite(console, "x");
  writer.Frame(console, second);
  EXPECT_LT(second.size(), 40u) << Printable(second);
}

}  // namespace
}  // namespace nimbrel
