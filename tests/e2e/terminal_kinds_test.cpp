// The program on terminals of several kinds: padded entries, the Linux
// console's tone, terminals that can't place the cursor, direct colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace nimbrel::e2e {
namespace {

RunOptions On(const LanguageDir& dir, const std::string& term,
              std::vector<std::string> environment = {}) {
  RunOptions options = RunIn(dir);
  options.term = term;
  options.environment = std::move(environment);
  return options;
}

bool SameCell(const CellView& a, const CellView& b) {
  return a.text == b.text && a.foreground == b.foreground && a.background == b.background &&
         a.foregroundRgb == b.foregroundRgb && a.backgroundRgb == b.backgroundRgb &&
         a.bold == b.bold && a.blink == b.blink && a.reverse == b.reverse;
}

// Where two screens differ, cell by cell, or "".
std::string Difference(const PtyProgram& a, const PtyProgram& b) {
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const CellView x = a.Cell(column, row), y = b.Cell(column, row);
      if (!SameCell(x, y)) {
        return "row " + std::to_string(row) + " column " + std::to_string(column) + ": fg " +
               std::to_string(x.foreground) + " bg " + std::to_string(x.background) +
               (x.bold ? " bold" : "") + " vs fg " + std::to_string(y.foreground) + " bg " +
               std::to_string(y.background) + (y.bold ? " bold" : "");
      }
    }
  }
  if (a.CursorVisible() != b.CursorVisible()) return "cursor visibility";
  return "";
}

// The highlighted row, in colour or (without colours) in reverse, or 0.
int MarkedRow(const PtyProgram& p) {
  for (int row = 2; row <= 24; ++row) {
    if (p.Cell(1, row).background == kAnsiBlue || p.Cell(1, row).reverse) return row;
  }
  return 0;
}

// Sends the keys, each after the screen settled on what the one before did.
void Press(PtyProgram& p, const std::vector<std::string_view>& keys) {
  for (std::string_view key : keys) {
    const std::string top = p.Row(2);
    const int highlight = MarkedRow(p);
    const auto bells = [&] { return std::count(p.Output().begin(), p.Output().end(), '\a'); };
    const auto rung = bells();
    p.Send(key);
    ASSERT_TRUE(p.WaitFor([&] {
      return p.Row(2) != top || MarkedRow(p) != highlight || bells() > rung;
    })) << p.ScreenText();
  }
}

// A tone sends the Linux console's bell pitch and length, and nothing that
// upsets what the program knows of the terminal: the screen after a tone is
// the one without it, cell for cell.
TEST(TerminalKinds, AToneOnTheLinuxConsoleLeavesEveryColourRight) {
  LanguageDir dir(NumberedLines(55));
  PtyProgram withTone(On(dir, "linux"));
  ASSERT_TRUE(withTone.WaitForText("Line 23")) << withTone.ScreenText();
  Press(withTone, {kPgDn, kPgUp, kUp, kPgDn});  // Up on line 1: the tone
  EXPECT_NE(withTone.Output().find("\x1b[10;"), std::string::npos);

  PtyProgram without(On(dir, "linux"));
  ASSERT_TRUE(without.WaitForText("Line 23")) << without.ScreenText();
  Press(without, {kPgDn, kPgUp, kPgDn});

  const int row = HighlightedRow(withTone);
  ASSERT_NE(row, 0) << withTone.ScreenText();
  const CellView highlight = withTone.Cell(1, row);
  EXPECT_EQ(highlight.foreground, 7);  // bright white: white and bold on 8 colours
  EXPECT_TRUE(highlight.bold);
  EXPECT_EQ(Difference(withTone, without), "");
  QuitWithoutSaving(withTone);
  QuitWithoutSaving(without);
}

// Typing past the line's maximum sounds a tone in the editor: on the Linux
// console the cursor stays in the field, where it is on xterm.
TEST(TerminalKinds, AToneInTheEditorLeavesTheCursorInTheField) {
  LanguageDir dir(NumberedLines(5));
  std::vector<std::unique_ptr<PtyProgram>> runs;
  for (const char* term : {"linux", "xterm-256color"}) {
    runs.push_back(std::make_unique<PtyProgram>(On(dir, term)));
    PtyProgram& p = *runs.back();
    ASSERT_TRUE(p.WaitForText("Line 5")) << p.ScreenText();
    p.Send("\r");
    ASSERT_TRUE(p.WaitFor([&] { return p.CursorVisible(); })) << p.ScreenText();
    // "Line 1" and 249 more reach 255, then three tones, each key sent
    // once the tone before it rang (a tone while keys wait is left out).
    p.Send(std::string(249, 'a'));
    for (int tones = 1; tones <= 3; ++tones) {
      p.Send("a");
      ASSERT_TRUE(p.WaitFor([&] {
        return std::count(p.Output().begin(), p.Output().end(), '\a') >= tones;
      })) << term;
    }
  }
  EXPECT_EQ(runs[0]->ScreenText(), runs[1]->ScreenText());
  EXPECT_EQ(runs[0]->CursorRow(), runs[1]->CursorRow());
  EXPECT_EQ(runs[0]->CursorColumn(), runs[1]->CursorColumn());
  EXPECT_GT(runs[0]->CursorColumn(), 1);
  for (auto& p : runs) {
    p->Send("\r");
    QuitWithoutSaving(*p);
  }
}

// Without cursor addressing the screen can't be drawn: refused before
// anything reaches the terminal, with TERM named. (Curses takes the generic
// "unknown" for an unknown type.)
TEST(TerminalKinds, TerminalsThatCannotPlaceTheCursorAreRefused) {
  const struct {
    const char* term;
    const char* message;
  } cases[] = {{"dumb", "the terminal type \"dumb\" cannot place the cursor"},
               {"lpr", "the terminal type \"lpr\" cannot place the cursor"},
               {"unknown", "unknown terminal type \"unknown\""}};
  for (const auto& [term, message] : cases) {
    SCOPED_TRACE(term);
    LanguageDir dir(NumberedLines(3));
    PtyProgram program(On(dir, term));
    const ExitResult result = program.WaitExit();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(program.Output().find('\x1b'), std::string::npos) << program.Output();
    EXPECT_NE(program.ScreenText().find(message), std::string::npos) << program.ScreenText();
    EXPECT_FALSE(dir.Exists("LANGUAGE.BAK"));
  }
}

// Entries with padding in their strings: never shown as text.
TEST(TerminalKinds, PaddingIsNeverWrittenAsText) {
  for (const char* term : {"vt100", "vt102", "vt220", "linux"}) {
    SCOPED_TRACE(term);
    LanguageDir dir(NumberedLines(40));
    PtyProgram program(On(dir, term));
    ASSERT_TRUE(program.WaitForText("Line 23")) << program.ScreenText();
    Press(program, {kPgDn, kUp});
    const std::string top = program.Row(2);
    program.Send("?");
    ASSERT_TRUE(program.WaitForText("End Of Help")) << program.ScreenText();
    program.Send("\r");
    ASSERT_TRUE(program.WaitFor([&] { return program.Row(2) == top; })) << program.ScreenText();
    EXPECT_EQ(program.Output().find("$<"), std::string::npos);
    EXPECT_EQ(program.Row(1).find("$<"), std::string::npos);
    QuitWithoutSaving(program);
  }
}

constexpr std::uint32_t kPcRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The column where the row holds the character, or 0.
int ColumnOf(const PtyProgram& p, int row, std::string_view text) {
  for (int column = 1; column <= 80; ++column) {
    if (p.Cell(column, row).text == text) return column;
  }
  return 0;
}

// Where the terminal shows direct colour, each of the 16 PC colours goes
// out as its exact RGB; elsewhere the theme's 16 colours stay.
TEST(TerminalKinds, DirectColourSendsThePcPaletteItself) {
  // Line 2: A..P in foregrounds 0..15; line 3: a..h on backgrounds 0..7.
  std::string foregrounds, backgrounds;
  for (int color = 0; color < 16; ++color) {
    foregrounds += std::string("`0") + "0123456789ABCDEF"[color] + static_cast<char>('A' + color);
  }
  for (int color = 0; color < 8; ++color) {
    backgrounds +=
        std::string("`") + static_cast<char>('0' + color) + "F" + static_cast<char>('a' + color);
  }
  LanguageDir dir("First\r\n" + foregrounds + "\r\n" + backgrounds + "\r\n");
  struct Case {
    const char* term;
    std::vector<std::string> environment;
    Answers answers;
    bool direct;
  };
  const Case cases[] = {{"xterm-256color", {"COLORTERM=truecolor"}, Answers::kNothing, true},
                        {"screen-256color", {"COLORTERM=24bit"}, Answers::kNothing, true},
                        {"xterm-direct", {}, Answers::kNothing, true},
                        {"xterm-256color", {}, Answers::kAttributesOnly, false},
                        {"xterm-256color", {}, Answers::kNothing, false},
                        // asked, and DECRQSS or XTGETTCAP says so
                        {"xterm-256color", {}, Answers::kStatus, true},
                        {"xterm-256color", {}, Answers::kCapability, true},
                        {"xterm", {}, Answers::kStatus, true},
                        // never asked
                        {"linux", {}, Answers::kStatus, false}};
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.term) +
                 (test.environment.empty() ? "" : " " + test.environment[0]) + " answers " +
                 std::to_string(static_cast<int>(test.answers)));
    RunOptions options = On(dir, test.term, test.environment);
    options.answers = test.answers;
    PtyProgram program(options);
    ASSERT_TRUE(program.WaitForText("First")) << program.ScreenText();
    // Where the answer said direct colour, the screen may have been drawn
    // first in 16 colours, and drawn again when the answer came.
    if (test.direct) {
      ASSERT_TRUE(program.WaitFor([&] { return program.Cell(1, 2).background == kColorRgb; }))
          << program.ScreenText();
    }
    for (int color = 0; color < 16; ++color) {
      const int column = ColumnOf(program, 3, std::string(1, static_cast<char>('A' + color)));
      ASSERT_NE(column, 0) << program.ScreenText();
      const CellView cell = program.Cell(column, 3);
      if (test.direct) {
        ASSERT_EQ(cell.foreground, kColorRgb) << color;
        EXPECT_EQ(cell.foregroundRgb, kPcRgb[color]) << color;
        EXPECT_FALSE(cell.bold) << color;
      } else {
        EXPECT_GE(cell.foreground, 0) << color;
      }
    }
    for (int color = 0; color < 8; ++color) {
      const int column = ColumnOf(program, 4, std::string(1, static_cast<char>('a' + color)));
      ASSERT_NE(column, 0) << program.ScreenText();
      const CellView cell = program.Cell(column, 4);
      if (test.direct) {
        ASSERT_EQ(cell.background, kColorRgb) << color;
        EXPECT_EQ(cell.backgroundRgb, kPcRgb[color]) << color;
      } else {
        EXPECT_GE(cell.background, 0) << color;
      }
    }
    if (test.direct) {  // the highlight: white on blue
      EXPECT_EQ(program.Cell(1, 2).foregroundRgb, 0xFFFFFFu);
      EXPECT_EQ(program.Cell(1, 2).backgroundRgb, 0x0000AAu);
    }
    QuitWithoutSaving(program);
  }
}

// The highlight's blue, in either colour mode.
bool Highlighted(const CellView& cell) {
  return cell.background == kAnsiBlue || cell.backgroundRgb == 0x0000AA;
}

// How often the whole screen was cleared: at the first frame, and again
// for each repaint in another colour mode (the clear that hides the colour
// query is not counted).
long Clears(const PtyProgram& p) {
  long count = 0;
  const std::string out = p.OutputBeyondQuery();
  for (std::size_t at = 0; (at = out.find("\x1b[H\x1b[2J", at)) != std::string::npos; ++at) {
    ++count;
  }
  return count;
}

// The answers to the colour query, however late, are never keys, and
// nothing is drawn for them but the one repaint in direct colour where
// they say so: none for a terminal that answers only its device attributes
// or nothing at all. A key typed before the answers came is kept.
TEST(TerminalKinds, TheColourQuerysAnswersAreNeverKeysAndDrawNothingLate) {
  LanguageDir dir(NumberedLines(40));
  const struct {
    Answers answers;
    std::chrono::milliseconds delay;
    bool direct;
  } cases[] = {{Answers::kAttributesOnly, 0ms, false},
               {Answers::kNothing, 0ms, false},
               {Answers::kAttributesOnly, 800ms, false},
               {Answers::kStatus, 800ms, true},
               {Answers::kCapability, 800ms, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("answers " + std::to_string(static_cast<int>(c.answers)) + " after " +
                 std::to_string(c.delay.count()) + " ms");
    RunOptions options = On(dir, "xterm-256color");
    options.answers = c.answers;
    options.answerDelay = c.delay;
    PtyProgram p(options);
    ASSERT_TRUE(p.WaitForText("Line 23")) << p.ScreenText();
    p.Send(kDown);  // before any answer, where they come late
    ASSERT_TRUE(p.WaitFor([&] { return Highlighted(p.Cell(1, 3)); })) << p.ScreenText();
    // The first screen and the key's frame came before late answers did.
    if (c.delay > 0ms) {
      EXPECT_EQ(p.Cell(1, 3).background, kAnsiBlue);
    }
    // Past every answer and the wait for them, with time to spare.
    p.Settle(c.delay + 300ms);
    EXPECT_EQ(Clears(p), c.direct ? 2 : 1);
    EXPECT_EQ(p.Row(25).rfind(kPrompt, 0), 0u) << p.ScreenText();
    EXPECT_EQ(p.Row(3), "Line 2");
    const CellView highlight = p.Cell(1, 3);
    if (c.direct) {
      EXPECT_EQ(highlight.backgroundRgb, 0x0000AAu);
      EXPECT_EQ(highlight.foregroundRgb, 0xFFFFFFu);
    } else {
      EXPECT_EQ(highlight.background, kAnsiBlue);
    }
    // Keys after the answers are keys as ever.
    p.Send(kDown);
    ASSERT_TRUE(p.WaitFor([&] { return Highlighted(p.Cell(1, 4)) && !Highlighted(p.Cell(1, 3)); }))
        << p.ScreenText();
    EXPECT_EQ(Clears(p), c.direct ? 2 : 1);
    QuitWithoutSaving(p);
    ExpectRestored(p);
  }
}

// A terminal that shows device strings as text (PuTTY, GNU screen) shows
// nothing of the colour query at any moment: not on a start that is
// accepted, where it goes out on the program's own screen and is cleared
// in the same write, and not on one that is refused, where it never goes
// out. The first screen has no trace of the query's colour either.
TEST(TerminalKinds, ATerminalThatPrintsDeviceStringsShowsNothingOfTheQuery) {
  LanguageDir dir(NumberedLines(40));
  LanguageDir tooLong(NumberedLines(2001));
  const struct {
    const char* name;
    std::vector<std::string> args;
    const LanguageDir& in;
    bool accepted;
  } cases[] = {{"accepted", {"LANG.TXT"}, dir, true},
               {"a missing file", {"MISSING.TXT"}, dir, false},
               {"two arguments", {"LANG.TXT", "LANG.TXT"}, dir, false},
               {"over 2000 lines", {"LANG.TXT"}, tooLong, false},
               {"a directory", {"."}, dir, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = On(c.in, "xterm-256color");
    options.args = c.args;
    options.showsDeviceStrings = true;
    PtyProgram p(options);
    if (c.accepted) {
      ASSERT_TRUE(p.WaitForText("Line 23")) << p.ScreenText();
      EXPECT_NE(p.Output().find("\x1bP+q524742\x1b\\"), std::string::npos) << "not asked";
      for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
          ASSERT_NE(p.Cell(column, row).foregroundRgb, 0x010203u) << row << "," << column;
        }
      }
      QuitWithoutSaving(p);
    }
    const ExitResult result = p.WaitExit();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.code == 0, c.accepted);
    EXPECT_FALSE(p.DeviceStringShown()) << p.ScreenText();
    if (!c.accepted) {
      EXPECT_EQ(p.Output().find("\x1bP"), std::string::npos) << "asked";
    }
  }
}

// A terminal that answers within the first screen's wait (here 20 ms after
// the question, as over a link) has that first screen drawn in exact
// colours at once: one clear, no repaint.
TEST(TerminalKinds, AnAnswerAfterTwentyMillisecondsGivesTheFirstFrameInExactColours) {
  LanguageDir dir(NumberedLines(40));
  RunOptions options = On(dir, "xterm-256color");
  options.answers = Answers::kStatus;
  options.answerDelay = 20ms;
  PtyProgram p(options);
  ASSERT_TRUE(p.WaitForText("Line 23")) << p.ScreenText();
  EXPECT_EQ(p.Cell(1, 2).backgroundRgb, 0x0000AAu);
  p.Settle(200ms);
  EXPECT_EQ(Clears(p), 1);
  // Not a cell of the first frame went out in the terminal's own colours.
  EXPECT_EQ(p.OutputBeyondQuery().find("\x1b[44m"), std::string::npos);
  EXPECT_EQ(p.OutputBeyondQuery().find(";44m"), std::string::npos);
  QuitWithoutSaving(p);
  ExpectRestored(p);
}

}  // namespace
}  // namespace nimbrel::e2e
