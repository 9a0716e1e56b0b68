// The frame writer against a terminal emulator: the bytes of each frame,
// replayed onto a terminal that showed the previous frame, must leave it
// showing the console, for terminals of several kinds. A few small changes
// are also checked byte for byte, where the fewest bytes are plain to see.
#include "platform/terminal/frame_writer.h"
#include "platform/posix/terminal_caps.h"
#include "platform/posix/terminfo.h"
#include "platform/terminal/cap_expand.h"

#include "unit/platform/terminal/reference_frame_writer.h"
#include "unit/platform/terminal/vterm_replay.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "bench/fewest_bytes.h"
#include "bench/language_sample.h"
#include "browser/main_screen.h"
#include "browser/moves.h"
#include "lifecycle/language_file.h"
#include "platform/cp437.h"
#include "platform/memory_backend.h"
#include "platform/terminal/attribute_colors.h"

namespace nimbrel {
namespace {

using replay::Emulator;
using replay::Mismatch;
using replay::Printable;
using replay::Shows;

// xterm's capabilities, as its terminfo entry gives them.
TerminalCaps XtermCaps() {
  TerminalCaps caps;
  caps.cursorAddress = "\x1b[%i%p1%d;%p2%dH";
  caps.columnAddress = "\x1b[%i%p1%dG";
  caps.rowAddress = "\x1b[%i%p1%dd";
  caps.cursorRight = "\x1b[%p1%dC";
  caps.cursorRight1 = "\x1b[C";
  caps.cursorDown1 = "\n";
  caps.carriageReturn = "\r";
  caps.clearScreen = "\x1b[H\x1b[2J";
  caps.clearToEol = "\x1b[K";
  caps.resetAttributes = "\x1b(B\x1b[m";
  caps.setForeground = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  caps.setBackground = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
  caps.bold = "\x1b[1m";
  caps.blink = "\x1b[5m";
  caps.reverse = "\x1b[7m";
  caps.scrollRegion = "\x1b[%i%p1%d;%p2%dr";
  caps.scrollUp = "\x1b[%p1%dS";
  caps.scrollDown = "\x1b[%p1%dT";
  caps.scrollUp1 = "\n";
  caps.scrollDown1 = "\x1bM";
  caps.cursorHidden = "\x1b[?25l";
  caps.cursorNormal = "\x1b[?12l\x1b[?25h";
  caps.enterScreen = "\x1b[?1049h\x1b[22;0;0t";
  caps.exitScreen = "\x1b[?1049l\x1b[23;0;0t";
  caps.keypadLocal = "\x1b[?1l\x1b>";
  caps.colors = 256;
  caps.backColorErase = true;
  caps.autoMargins = true;
  caps.lateWrap = true;
  return caps;
}

TerminalCaps EightColorCaps() {
  TerminalCaps caps = XtermCaps();
  caps.setForeground = "\x1b[3%p1%dm";
  caps.setBackground = "\x1b[4%p1%dm";
  caps.colors = 8;
  return caps;
}

TerminalCaps NoBackColorEraseCaps() {
  TerminalCaps caps = XtermCaps();
  caps.backColorErase = false;
  return caps;
}

// Absolute addressing only, and single-row scrolls at the region's edges.
TerminalCaps AddressOnlyCaps() {
  TerminalCaps caps = XtermCaps();
  caps.columnAddress = caps.rowAddress = caps.cursorRight = caps.cursorRight1 = "";
  caps.cursorDown1 = caps.scrollUp = caps.scrollDown = "";
  return caps;
}

TerminalCaps NoScrollRegionCaps() {
  TerminalCaps caps = XtermCaps();
  caps.scrollRegion = "";
  return caps;
}

// No colours: a background shows as reverse, a bright foreground as bold.
// Wrapping at once on the last column, as the ansi entry does; the
// bottom-right cell painted by inserting a character, or with auto
// margins off for it.
TerminalCaps WrapAtOnceCaps(bool insert) {
  TerminalCaps caps = XtermCaps();
  caps.lateWrap = false;
  if (insert) {
    caps.insertCharacters = "\x1b[%p1%d@";
  } else {
    caps.autoMarginsOff = "\x1b[?7l";
    caps.autoMarginsOn = "\x1b[?7h";
  }
  return caps;
}

TerminalCaps MonochromeCaps() {
  TerminalCaps caps = XtermCaps();
  caps.setForeground = caps.setBackground = "";
  caps.colors = 0;
  caps.backColorErase = false;
  return caps;
}

// The entry the terminfo database holds, read the way the program reads it.
bool DatabaseCaps(TerminalCaps& caps) {
  const int fd = open("/dev/null", O_WRONLY);
  int error = 0;
  const bool found = TerminfoLoad("xterm-256color", fd, error);
  if (found) {
    caps = CurrentTerminalCaps();
    TerminfoUnload();
  }
  if (fd >= 0) close(fd);
  caps.cursorDown1 = "\n";  // the emulator has no driver to add a CR
  caps.termRows = kScreenRows;
  caps.termColumns = kScreenColumns;
  return found;
}

void HideCursor(Console& c) { c.cursorStart = kCursorHiddenStart; }

void Put(Console& c, int column, int row, std::string_view text, std::uint8_t attr) {
  for (char ch : text) {
    ConsoleCell(c, column++, row) = Cell{static_cast<std::uint8_t>(ch), attr};
  }
}

// A screen like the list's: a title row, numbered lines in the window of
// rows 2..24, a prompt row.
Console ListScreen(int firstLine) {
  Console c;
  c.windowTop = 2;
  c.windowBottom = 24;
  Put(c, 1, 1, "Title of the list", 0x1F);
  for (int row = 2; row <= 24; ++row) {
    const std::string text = std::to_string(firstLine + row - 2) + " `0Fline text of some length";
    Put(c, 1, row, text, kAttrNormal);
  }
  Put(c, 1, 25, "Enter Command: ", kAttrNormal);
  HideCursor(c);
  return c;
}

// Draws the first frame and checks it, leaving writer and emulator in step.
void Establish(FrameWriter& writer, Emulator& term, const Console& console, const Shows& colors) {
  std::string bytes;
  writer.Frame(console, bytes);
  term.Feed(bytes);
  ASSERT_EQ(Mismatch(term, console, colors), "");
}

std::size_t Occurrences(std::string_view haystack, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// Small changes whose fewest bytes are plain: each is sent exactly so, and
// the emulator shows the result.
TEST(FrameWriter, SmallChangesAreSentInTheFewestBytes) {
  struct Case {
    const char* name;
    void (*change)(Console&);
    std::string bytes;
  };
  const Case cases[] = {
      {"one changed cell", [](Console& c) { ConsoleCell(c, 40, 10).ch = 'x'; }, "\x1b[10;40Hx"},
      {"only the foreground changes", [](Console& c) { ConsoleCell(c, 1, 10).attr = 0x0F; },
       "\x1b[10H\x1b[97m9"},
      {"only the background changes", [](Console& c) { ConsoleCell(c, 1, 10).attr = 0x17; },
       "\x1b[10H\x1b[44m9"},
      {"both colours in one SGR", [](Console& c) { ConsoleCell(c, 1, 10).attr = 0x1F; },
       "\x1b[10H\x1b[97;44m9"},
      {"a shorter row: its trailing blanks by one erase",
       [](Console& c) { Put(c, 6, 5, std::string(40, ' '), kAttrNormal); }, "\x1b[5;6H\x1b[K"},
      {"a shorter row in another colour: erased first, the pen kept for the text",
       [](Console& c) {
         Put(c, 1, 10, "9 `0Fline", kAttrHighlight);
         Put(c, 10, 10, std::string(30, ' '), kAttrNormal);
       },
       "\x1b[10H\x1b[K\x1b[97;44m9 `0Fline"},
      {"blanks of another background are still one erase",
       [](Console& c) { Put(c, 6, 5, std::string(75, ' '), 0x10); }, "\x1b[5;6H\x1b[44m\x1b[K"},
      {"the cursor shown where the console has it",
       [](Console& c) {
         c.cursorStart = kCursorShownStart;
         c.cursorColumn = 16;
         c.cursorRow = 25;
       },
       "\x1b[?12l\x1b[?25h\x1b[C"},
      {"nothing changed", [](Console&) {}, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FrameWriter writer(XtermCaps());
    Emulator term;
    Console console = ListScreen(1);
    Establish(writer, term, console, 256);
    test.change(console);
    std::string bytes;
    writer.Frame(console, bytes);
    EXPECT_EQ(Printable(bytes), Printable(test.bytes));
    term.Feed(bytes);
    EXPECT_EQ(Mismatch(term, console, 256), "");
  }
}

// The window's rows moving by one go out as the region and one scroll, and
// only the row that is new is written. The first time the region is set,
// which leaves the cursor unknown; the second time the cursor is on the
// edge row already, and the line feed (or reverse index) keeps its column.
TEST(FrameWriter, ListRowsMovingByOneAreOneRegionScroll) {
  struct Case {
    const char* name;
    int direction;
    std::string firstScroll, secondScroll;
  };
  const Case cases[] = {
      {"down at the bottom edge", 1, "\x1b[2;24r\x1b[1S", "\n\r"},
      {"up at the top edge", -1, "\x1b[2;24r\x1b[1T", "\x1bM\r"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FrameWriter writer(XtermCaps());
    Emulator term;
    Console console = ListScreen(1);
    Establish(writer, term, console, 256);
    for (int step = 1; step <= 2; ++step) {
      SCOPED_TRACE(step);
      console = ListScreen(1 + step * test.direction);
      std::string bytes;
      writer.Frame(console, bytes);
      term.Feed(bytes);
      EXPECT_EQ(Mismatch(term, console, 256), "");
      const std::string& scroll = step == 1 ? test.firstScroll : test.secondScroll;
      EXPECT_EQ(Printable(bytes.substr(0, scroll.size())), Printable(scroll));
      EXPECT_EQ(Occurrences(bytes, "line text"), 1u) << Printable(bytes);
      EXPECT_LT(bytes.size(), 60u) << Printable(bytes);
    }
  }
}

// The bottom-right cell: a terminal that wraps at once there would scroll
// the whole screen, so it is painted without being written there: with
// auto margins off, or written a column early and the cell before it put
// in front (a character inserted, or insert mode), the shortest way the
// terminal has; left alone only where it has none.
TEST(FrameWriter, TheLastCellOfTheScreen) {
  struct Case {
    const char* name;
    bool autoMargins, lateWrap;
    const char *insertCharacter, *insertCharacters, *insertOn, *autoMarginsOff;
    std::string bytes;
  };
  const Case cases[] = {
      // The cursor stays on the row above: its column by an address, then
      // a step down.
      {"auto margins with the late wrap", true, true, "\x1b[@", "", "", "", "\x1b[80G\nx"},
      {"no auto margins", false, false, "\x1b[@", "", "", "", "\x1b[80G\nx"},
      {"wraps at once, one character inserted", true, false, "\x1b[@", "\x1b[%p1%d@", "\x1b[4h",
       "\x1b[?7l", "\x1b[25;79Hx\x1b[79G\x1b[@ "},
      {"wraps at once, n characters inserted", true, false, "", "\x1b[%p1%d@", "", "",
       "\x1b[25;79Hx\x1b[79G\x1b[1@ "},
      {"wraps at once, insert mode", true, false, "", "", "\x1b[4h", "",
       "\x1b[25;79Hx\x1b[79G\x1b[4h \x1b[4l"},
      {"wraps at once, auto margins turned off", true, false, "", "", "", "\x1b[?7l",
       "\x1b[25;80H\x1b[?7lx\x1b[?7h"},
      {"wraps at once, no way to paint it", true, false, "", "", "", "", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TerminalCaps caps = XtermCaps();
    caps.autoMargins = test.autoMargins;
    caps.lateWrap = test.lateWrap;
    caps.insertCharacter = test.insertCharacter;
    caps.insertCharacters = test.insertCharacters;
    caps.insertOn = test.insertOn;
    caps.insertOff = *test.insertOn != 0 ? "\x1b[4l" : "";
    caps.autoMarginsOff = test.autoMarginsOff;
    caps.autoMarginsOn = *test.autoMarginsOff != 0 ? "\x1b[?7h" : "";
    FrameWriter writer(caps);
    Emulator term;
    Console console = ListScreen(1);
    Establish(writer, term, console, 256);
    ConsoleCell(console, 80, 25).ch = 'x';
    ConsoleCell(console, 80, 24).ch = 'y';  // the row above wraps harmlessly
    std::string bytes;
    writer.Frame(console, bytes);
    EXPECT_EQ(Printable(bytes), Printable("\x1b[24;80Hy" + test.bytes));
    term.Feed(bytes);
    // The emulator wraps late; the cell left out is the one expected.
    EXPECT_EQ(Mismatch(term, console, 256, test.bytes.empty() ? 24 * 80 + 79 : -1), "");
    // Painted in a colour too, as a blue bottom row has it; and then left
    // alone while it stays.
    for (int column = 1; column <= 80; ++column) ConsoleCell(console, column, 25) = {' ', 0x1F};
    bytes.clear();
    writer.Frame(console, bytes);
    term.Feed(bytes);
    EXPECT_EQ(Mismatch(term, console, 256, test.bytes.empty() ? 24 * 80 + 79 : -1), "")
        << Printable(bytes);
    bytes.clear();
    writer.Frame(console, bytes);
    EXPECT_EQ(Printable(bytes), "");
  }
}

// The same cell once the list has scrolled: the prompt row is then below
// the scroll region, and a character inserted there still shifts the
// corner's glyph into place, as on xterm, tmux and the FreeBSD console.
TEST(FrameWriter, TheLastCellOfTheScreenBelowTheScrollRegion) {
  struct Case {
    const char* name;
    TerminalCaps caps;
    const char* paints;
  };
  TerminalCaps insertMode = WrapAtOnceCaps(false);
  insertMode.autoMarginsOff = insertMode.autoMarginsOn = "";
  insertMode.insertOn = "\x1b[4h";
  insertMode.insertOff = "\x1b[4l";
  const Case cases[] = {{"n characters inserted", WrapAtOnceCaps(true), "\x1b[1@"},
                        {"insert mode", insertMode, "\x1b[4h"},
                        {"auto margins turned off", WrapAtOnceCaps(false), "\x1b[?7l"}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FrameWriter writer(test.caps);
    Emulator term;
    Establish(writer, term, ListScreen(1), 256);
    Console console = ListScreen(2);
    std::string bytes;
    writer.Frame(console, bytes);
    term.Feed(bytes);
    ASSERT_NE(bytes.find("\x1b[2;24r"), std::string::npos) << Printable(bytes);
    for (int column = 1; column <= 80; ++column) ConsoleCell(console, column, 25) = {' ', 0x1F};
    ConsoleCell(console, 80, 25).ch = 'x';
    bytes.clear();
    writer.Frame(console, bytes);
    term.Feed(bytes);
    EXPECT_NE(bytes.find(test.paints), std::string::npos) << Printable(bytes);
    EXPECT_EQ(Mismatch(term, console, 256), "") << Printable(bytes);
  }
}

// Random screens and random changes between them, the kinds a program
// makes: cells, colours, rows shifted inside a window, shorter rows, the
// cursor. Every frame replayed must give the console.
class Scenes {
 public:
  explicit Scenes(unsigned seed) : random_(seed) {}

  Console First() {
    Console c;
    for (int row = 1; row <= kScreenRows; ++row) FillRow(c, row);
    Cursor(c);
    return c;
  }

  void Change(Console& c) {
    const int kinds = Pick(1, 3);
    for (int k = 0; k < kinds; ++k) {
      switch (Pick(0, 5)) {
        case 0: {  // a few cells
          const int n = Pick(1, 12);
          for (int i = 0; i < n; ++i) ConsoleCell(c, Pick(1, 80), Pick(1, 25)) = RandomCell();
          break;
        }
        case 1: {  // a run recoloured
          const int row = Pick(1, 25), from = Pick(1, 80), to = Pick(from, 80);
          const std::uint8_t attr = Attr();
          for (int col = from; col <= to; ++col) ConsoleCell(c, col, row).attr = attr;
          break;
        }
        case 2: Shift(c); break;
        case 3: {  // a row cut short
          const int row = Pick(1, 25);
          const std::uint8_t attr = Attr();
          for (int col = Pick(1, 80); col <= 80; ++col) ConsoleCell(c, col, row) = Cell{' ', attr};
          break;
        }
        case 4: FillRow(c, Pick(1, 25)); break;
        default: Cursor(c); break;
      }
    }
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::uint8_t Attr() {
    static constexpr std::uint8_t kCommon[] = {0x07, 0x1F, 0x0F, 0x0E, 0x70,
                                               0x17, 0x87, 0x4E, 0x00};
    if (Pick(0, 3) == 0) return static_cast<std::uint8_t>(Pick(0, 255));
    return kCommon[Pick(0, sizeof kCommon - 1)];
  }
  Cell RandomCell() {
    static constexpr std::uint8_t kCommon[] = {' ', ' ', 'a', 'b', 0, 0xC4, 0xB3, 0xFF, 0x01};
    const std::uint8_t ch = Pick(0, 2) == 0 ? static_cast<std::uint8_t>(Pick(0, 255))
                                            : kCommon[Pick(0, sizeof kCommon - 1)];
    return Cell{ch, Attr()};
  }
  // Text in runs of one colour, then blanks of one colour to the end.
  void FillRow(Console& c, int row) {
    const int length = Pick(0, 80);
    int col = 1;
    while (col <= length) {
      const std::uint8_t attr = Attr();
      for (int run = Pick(1, 20); run > 0 && col <= length; --run, ++col) {
        ConsoleCell(c, col, row) = Cell{RandomCell().ch, attr};
      }
    }
    const std::uint8_t blank = Attr();
    for (; col <= 80; ++col) ConsoleCell(c, col, row) = Cell{' ', blank};
  }
  // A window's rows moved up or down by one, a new row let in.
  void Shift(Console& c) {
    const int top = Pick(1, 22), bottom = Pick(top + 2, 25);
    c.windowLeft = 1;
    c.windowRight = 80;
    c.windowTop = top;
    c.windowBottom = bottom;
    if (Pick(0, 1) == 0) {
      for (int row = top; row < bottom; ++row) {
        for (int col = 1; col <= 80; ++col) ConsoleCell(c, col, row) = ConsoleCell(c, col, row + 1);
      }
      FillRow(c, bottom);
    } else {
      for (int row = bottom; row > top; --row) {
        for (int col = 1; col <= 80; ++col) ConsoleCell(c, col, row) = ConsoleCell(c, col, row - 1);
      }
      FillRow(c, top);
    }
  }
  void Cursor(Console& c) {
    c.cursorStart = Pick(0, 2) == 0 ? kCursorHiddenStart : kCursorShownStart;
    c.cursorColumn = Pick(1, 80);
    c.cursorRow = Pick(1, 25);
  }

  std::mt19937 random_;
};

struct Kind {
  const char* name;
  TerminalCaps caps;
};

std::vector<Kind> Kinds() {
  std::vector<Kind> kinds = {{"xterm", XtermCaps()},
                             {"8 colours", EightColorCaps()},
                             {"no background colour erase", NoBackColorEraseCaps()},
                             {"absolute addressing only", AddressOnlyCaps()},
                             {"no scroll region", NoScrollRegionCaps()},
                             {"monochrome", MonochromeCaps()},
                             {"wraps at once, inserts", WrapAtOnceCaps(true)},
                             {"wraps at once, margins off", WrapAtOnceCaps(false)}};
  TerminalCaps database;
  if (DatabaseCaps(database)) kinds.push_back({"xterm-256color from terminfo", database});
  return kinds;
}

// The scenes' seeds: the first 120, and further ones whose scenes once
// showed the replay's own faults (the corner painted below the scroll
// region, the terminal left at its old size).
std::vector<unsigned> Seeds() {
  std::vector<unsigned> seeds;
  for (unsigned seed = 1; seed <= 120; ++seed) seeds.push_back(seed);
  seeds.insert(seeds.end(), {124, 180, 257, 600, 647, 1103, 1479});
  return seeds;
}

TEST(FrameWriter, ReplayedFramesShowTheConsole) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    for (const unsigned seed : Seeds()) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      Scenes scenes(seed);
      FrameWriter writer(kind.caps);
      Emulator term;
      Console console = scenes.First();
      for (int frame = 0; frame < 12; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        if (frame > 0) scenes.Change(console);
        std::string bytes;
        writer.Frame(console, bytes);
        term.Feed(bytes);
        const std::string mismatch = Mismatch(term, console, kind.caps.colors);
        ASSERT_EQ(mismatch, "") << Printable(bytes);
      }
    }
  }
}

// The writer takes shortcuts to work its frames out fast; the frames are
// still the plain reference writer's, byte for byte, also after the
// terminal was disturbed or resized. A frame that scrolls is the writer's
// pick among orders of writing, which the reference doesn't weigh: it is
// no longer than the reference's plain one and shows the console, and both
// writers then start again from a cleared screen.
TEST(FrameWriter, FramesAreTheReferenceWritersByteForByte) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    for (const unsigned seed : Seeds()) {
      Scenes scenes(seed);
      FrameWriter writer(kind.caps);
      ReferenceFrameWriter reference(kind.caps);
      Emulator term;
      Console console = scenes.First();
      for (int frame = 0; frame < 16; ++frame) {
        if (frame > 0) scenes.Change(console);
        if (frame == 6) {
          writer.Invalidate();
          reference.Invalidate();
        }
        if (frame == 11) {
          writer.Resize(kScreenRows + 5, kScreenColumns + 20);
          reference.Resize(kScreenRows + 5, kScreenColumns + 20);
          term.Resize(kScreenRows + 5, kScreenColumns + 20);
        }
        std::string bytes, expected;
        writer.Frame(console, bytes);
        reference.Frame(console, expected);
        term.Feed(bytes);
        if (reference.Scrolled()) {
          ASSERT_LE(bytes.size(), expected.size())
              << "seed " << seed << ", frame " << frame << ": " << Printable(bytes);
          ASSERT_EQ(Mismatch(term, console, kind.caps.colors), "") << Printable(bytes);
          writer.Invalidate();
          reference.Invalidate();
          continue;
        }
        ASSERT_EQ(Printable(bytes), Printable(expected)) << "seed " << seed << ", frame " << frame;
      }
    }
  }
}

// Whatever the terminal was left showing, a frame after Invalidate, a
// notice or a resize draws it all again.
TEST(FrameWriter, AfterTheTerminalWasDisturbedEverythingIsDrawnAgain) {
  struct Case {
    const char* name;
    void (*disturb)(FrameWriter&, Emulator&);
  };
  const Case cases[] = {
      {"invalidated",
       [](FrameWriter& w, Emulator& t) {
         t.Feed("\x1b[5;5H\x1b[41mscribbled\x1b[2;10r\x1b[m");
         w.Invalidate();
       }},
      {"a notice shown",
       [](FrameWriter& w, Emulator& t) {
         const std::string texts[] = {"Too small", "Make it larger"};
         std::string bytes;
         w.Notice(texts, 2, bytes);
         t.Feed(bytes);
       }},
      {"resized",
       [](FrameWriter& w, Emulator& t) {
         t.Feed("\x1b[H\x1b[2J\x1b[3;7r");
         w.Resize(kScreenRows, kScreenColumns);
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    for (unsigned seed = 1; seed <= 5; ++seed) {
      Scenes scenes(seed);
      FrameWriter writer(XtermCaps());
      Emulator term;
      Console console = scenes.First();
      Establish(writer, term, console, 256);
      test.disturb(writer, term);
      scenes.Change(console);
      std::string bytes;
      writer.Frame(console, bytes);
      term.Feed(bytes);
      EXPECT_EQ(Mismatch(term, console, 256), "") << Printable(bytes);
    }
  }
}

// What the emulator shows, as the bench's bound reads a terminal.
bench::TermScreen Screen(const Emulator& term) {
  auto color = [](int c) {
    return (c & replay::kRgb) != 0 ? bench::kDirectBase + (c & 0xFFFFFF) : c;
  };
  auto pen = [&](const replay::Look& look) {
    bench::Pen p;
    p.foreground = color(look.foreground);
    p.background = color(look.background);
    p.bold = look.bold;
    p.blink = look.blink;
    p.reverse = look.reverse;
    return p;
  };
  bench::TermScreen screen;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const replay::Look look = term.At(row, column);
      bench::TermCell& cell =
          screen.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
      cell.glyph = look.glyph;
      cell.pen = pen(look);
    }
  }
  const VTermPos cursor = term.Cursor();
  screen.cursorRow = cursor.row + 1;
  screen.cursorColumn = cursor.col + 1;
  screen.pen = pen(term.Pen());
  return screen;
}

// The list's one-line moves, on the bench's file and on its file of
// longer, denser lines, in 16 colours and in direct colour: none sends
// more than the bench's bound for its change of screen (the fewest bytes
// any order of writing could send, whatever order the writer took). From
// the window's top row to its bottom row, 20 lines on at the bottom edge,
// back to the top row, 20 lines back at the top edge.
TEST(FrameWriter, NoMoveSendsMoreThanTheFewestBytes) {
  TerminalCaps database;
  if (!DatabaseCaps(database)) GTEST_SKIP() << "no xterm-256color entry";
  const struct {
    const char* name;
    std::string text;
  } files[] = {{"bench file", bench::SampleLanguageText(2000)},
               {"dense file", bench::DenseLanguageText(2000)}};
  for (const auto& file : files) {
    for (const bool direct : {false, true}) {
      SCOPED_TRACE(std::string(file.name) + (direct ? ", direct colour" : ", 16 colours"));
      TerminalCaps caps = database;
      caps.directColor = direct;
      Shows shows(caps.colors);
      shows.direct = direct;
      const bench::ColourModel model =
          direct ? bench::ColourModel::kDirect : bench::ColourModel::kIndexed;
      LineTable lines;
      SplitLanguageText(file.text, lines);
      MemoryBackend memory;
      Pc pc;
      pc.backend = &memory;
      Scratch scratch;
      ListWindow list = InitialListWindow(lines.LineCount);
      DrawFirstScreen(pc, lines, "LANG.TXT");
      HideCursor(pc.console);  // as the list has it
      FrameWriter writer(caps);
      Emulator term;
      std::string bytes;
      writer.Frame(pc.console, bytes);
      term.Feed(bytes);
      bool regionSet = false;
      const struct {
        const char* name;
        void (*move)(Pc&, ListWindow&, const LineTable&, Scratch&);
        int count;
        bool scrolls;  // each move takes the window a line on
      } moves[] = {
          {.name = "Down inside", .move = MoveDown, .count = 22, .scrolls = false},
          {.name = "Down at the bottom edge", .move = MoveDown, .count = 20, .scrolls = true},
          {.name = "Up inside", .move = MoveUp, .count = 22, .scrolls = false},
          {.name = "Up at the top edge", .move = MoveUp, .count = 20, .scrolls = true}};
      for (const auto& move : moves) {
        for (int i = 0; i < move.count; ++i) {
          const bench::TermScreen before = Screen(term);
          move.move(pc, list, lines, scratch);
          bytes.clear();
          writer.Frame(pc.console, bytes);
          term.Feed(bytes);
          ASSERT_EQ(Mismatch(term, pc.console, shows), "") << move.name << " " << i;
          const bench::Fewest fewest =
              bench::FewestBytes(before, Screen(term), regionSet, 2, 24, model);
          regionSet = regionSet || fewest.scrolled;
          EXPECT_LE(bytes.size(), static_cast<std::size_t>(fewest.bytes))
              << move.name << " " << i << ": " << Printable(bytes);
          // The bound is the fewest bytes of a scroll where the rows moved:
          // a move that scrolls must be measured as one.
          EXPECT_EQ(fewest.scrolled, move.scrolls) << move.name << " " << i;
        }
      }
    }
  }
}

// Leaving: the whole screen scrolls again, the pen is plain, the cursor
// shows on the bottom row (where a terminal without a screen of its own
// goes on), the program's screen is put away, the keypad is ordinary.
TEST(FrameWriter, RestoreLeavesTheTerminalOrdinary) {
  FrameWriter writer(XtermCaps());
  Emulator term;
  Console console = ListScreen(1);
  Establish(writer, term, console, 256);
  console = ListScreen(2);  // sets the list's scroll region
  std::string bytes;
  writer.Frame(console, bytes);
  bytes.clear();
  writer.Restore(bytes);
  EXPECT_EQ(Printable(bytes), Printable("\x1b[1;25r\x1b(B\x1b[m\x1b[?12l\x1b[?25h\x1b[25H"
                                        "\x1b[?1049l\x1b[23;0;0t\r\x1b[?1l\x1b>"));
}

}  // namespace
}  // namespace nimbrel
