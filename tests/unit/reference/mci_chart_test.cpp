/*
 * Checks the 242-line chart table, then the twelve pauses at which it is shown. A table line has a
 * coded part, whose colour codes take no room on the screen, and a plain part; Shown() joins them
 * to the visible text that the page tests look for. The backend of ReferencePc plays queued keys
 * and keeps a copy of the console for each key read, so the keys must be queued before
 * ShowMciChart() runs. The writer of whole pages is held against WriteOneByOne(), a simple model
 * that must stay independent of it.
 */
#include "reference/mci_chart.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "reference/mci_chart_table.h"
#include "reference_fixture.h"
#include "screen/color_writer.h"

namespace nimbrel {
namespace {

using test::ExpectFrameUntouched;
using test::ListRowText;
using test::ListWindowActive;
using test::Padded;
using test::ReferencePc;

// Line n (1-based) as the chart table has the screen show it.
std::string Shown(int n) {
  // Lines count from 1 and the vector from 0. The subscript checks no range, so n must be 1 to
  // 242.
  const MciChartLine& line = MciChartLines()[static_cast<std::size_t>(n - 1)];
  return StripColorCodes(line.coded).ToString() + line.plain.ToString();
}

// Gives the table entry itself, so that a test can look at the codes and the plain text apart. The
// range of n is that of Shown().
const MciChartLine& LineAt(int n) { return MciChartLines()[static_cast<std::size_t>(n - 1)]; }

TEST(MciChartTable, HeadingsStandWhereTheGroupsBeginWithTheirColours) {
  // Each heading as written: its name in yellow, then the code of its
  // group's colour, some with blanks after it.
  const struct {
    int line;
    std::string_view coded;
  } headings[] = {
      {8, "`0E  Variable Options`09"},
      {15, "`0E  Archive Commands - ONLY ACTIVE WITH ARCHIVE/VIRUS SCANNER`0A"},
      {19, "`0E  Current Connection `0B"},
      {55, "`0E  Display Files  (*.ANS/*.MSG/*.RIP/*.AVT)`0C"},
      {60, "`0E  Extended Processing Commands - Affect next valid MCI code`0D"},
      {75, "`0E  File Bases`09"},
      {92, "`0E  Message Bases`0A"},
      {103, "`0E  Offline mail (QWK) user settings`0B  "},
      {115, "`0E  Protocols - ONLY ACTIVE WITH PROTOCOLS`0C"},
      {120, "`0E  Quoting MCI codes - ACTIVE ONLY IN QUOTE STRING`0D"},
      {129, "`0E  Restrictions`09"},
      {141, "`0E  System Information/Commands`0A       "},
      {167, "`0E  User Totals`0B                       "},
      {191, "`0E  User Information`0C                  "},
      {218, "`0E  User Settings`0D                     "},
  };
  ASSERT_EQ(MciChartLines().size(), 242u);
  // One entry more than there are lines, so that the line number is the index; entry 0 stays
  // unused.
  std::vector<bool> isHeading(243, false);
  for (const auto& h : headings) {
    SCOPED_TRACE(h.line);
    isHeading[static_cast<std::size_t>(h.line)] = true;
    EXPECT_EQ(LineAt(h.line).coded.ToString(), h.coded);
    // A heading has all its text in the coded part. Its last code stays in force for the lines
    // below it, which is how a group gets its colour without codes of its own.
    EXPECT_TRUE(LineAt(h.line).plain.Empty());
  }
  // Only the headings, the title and the first paragraph line carry codes.
  EXPECT_EQ(LineAt(1).coded.ToString(), "`0F");
  EXPECT_EQ(LineAt(2).coded.ToString(), "`07");
  // A stray code on one of these lines would recolour the rest of its group, since nothing sets
  // the colour again before the next heading.
  for (int n = 3; n <= 242; ++n) {
    if (!isHeading[static_cast<std::size_t>(n)]) {
      EXPECT_TRUE(LineAt(n).coded.Empty()) << n;
    }
  }
}

TEST(MciChartTable, NotesKeepTheirLeadingAndTrailingBlanks) {
  const struct {
    int line;
    std::size_t length;
  } notes[] = {
      {10, 73}, {11, 18}, {21, 35},  {22, 25},  {23, 34},  {29, 41},  {30, 38},
      {31, 37}, {32, 38}, {33, 27},  {40, 42},  {41, 42},  {63, 62},  {81, 42},
      {83, 42}, {86, 55}, {226, 74}, {227, 73}, {228, 37}, {236, 49},
  };
  for (const auto& n : notes) EXPECT_EQ(LineAt(n.line).plain.Length(), n.length) << n.line;
  EXPECT_EQ(Shown(29), "         (if single node, returns '      ");
  EXPECT_EQ(Shown(41), "         ** origin lines **               ");
}

TEST(MciChartTable, CodeRowsFollowTheColumnRule) {
  const struct {
    int line;
    std::string_view text;
  } rows[] = {
      {1, "                          MCI Code Reference Chart"},
      {2, "  The MCI codes can be globally used (except where noted).  The MCI codes"},
      {7, ""},
      {9, "  &1     variable MCI codes which depend on the strings being passed"},
      {14, ""},
      {19, "  Current Connection "},
      {20, "  CA     Baudrate                      ~CA"},
      {42, "  CO     Time Online/Active (hh:mm:ss) ~CO"},
      {54, "                                          "},
      {61, "  EC<n>  Center & Justify, expand to n characters"},
      {66, "  EFc<n> Create fill pattern of character <c> to length <n>"},
      {123, "  QD     message date "},
      // Its sample shows the code of the row above it.
      {136, "  RP     timebank deposit per day      ~RD"},
      {144, "  SC     Clear Screen                     "},
      {242, "  VX     Expert Mode (On/Off)          ~VX"},
  };
  for (const auto& r : rows) EXPECT_EQ(Shown(r.line), r.text) << r.line;

  // In the groups with a sample column every code row is 42 wide.
  const struct {
    int first;
    int last;
  } sampleGroups[] = {{20, 53},   {76, 90},   {93, 101},  {104, 113}, {130, 139},
                      {142, 165}, {168, 189}, {192, 216}, {219, 242}};
  // The ranges start below the headings, whose widths follow no rule.
  for (const auto& g : sampleGroups) {
    for (int n = g.first; n <= g.last; ++n) {
      const std::string text = Shown(n);
      const bool isCodeRow = text.size() > 2 && text[2] != ' ';
      if (isCodeRow) {
        EXPECT_EQ(text.size(), 42u) << n;
      }
    }
  }
  // Nothing reaches the window's edge, so nothing wraps.
  for (int n = 1; n <= 242; ++n) EXPECT_LE(Shown(n).size(), 75u) << n;
}

// The chart's text as the screen shows it, written out for pages 1 to 3,
// 6 and 12: the title, the paragraph and the first five groups, a page with
// headings whose colour codes have blanks after them, and the end.
struct ChartText {
  // Table number of the first line, counted from 1; the others follow it without gaps.
  int first;
  std::vector<std::string_view> lines;
};
const ChartText kChartText[] = {
    {1,
     {
         "                          MCI Code Reference Chart",
         "  The MCI codes can be globally used (except where noted).  The MCI codes",
         "  are available for menu prompts, strings, and all display files.  Vantrell",
         "  will process the MCI codes and replace the codes with their correct",
         "  values wherever it encounters the codes.  MCI codes are *not* active in",
         "  message areas for specific reasons (and this will not change).",
         "",
         "  Variable Options",
         "  &1     variable MCI codes which depend on the strings being passed",
         "  -&9       values are listed in default language file before values they",
         "            affect",
         "  &K     Returns YES/NO keys - default in upperase, other in lowercase",
         "  &Y     Returns YES/NO default answer",
         "",
         "  Archive Commands - ONLY ACTIVE WITH ARCHIVE/VIRUS SCANNER",
         "  AF     filename to process",
         "  AI     include filespec",
         "",
         "  Current Connection ",
         "  CA     Baudrate                      ~CA",
         "            if locked = locked rate",
         "            if local  = 0",
         "            else = baudrate (~ CB)",
         "  CB     Baudrate (Local = 0)          ~CB",
         "  CC     Group Name                    ~CC",
         "  CD     Description of Modem          ~CD",
         "  CE     Time Left (seconds)           ~CE",
         "  CF     Node phone number             ~CF",
         "         (if single node, returns '      ",
         "          else returns setting of node",
         "          phone for the current node)",
         "         ** This MCI can be used in **",
         "         ** origin lines **",
         "  CG     Group Tagname                 ~CG",
         "  CI     COM port IRQ                  ~CI",
         "  CJ     COM port BASE I/O ADDRESS     ~CJ",
         "  CL     Locked Speed                  ~CL",
         "  CM     Time Left (minutes)           ~CM",
         "  CN     Node Number                   ~CN",
         "         ** This MCI can be used in **    ",
         "         ** origin lines **               ",
         "  CO     Time Online/Active (hh:mm:ss) ~CO",
         "  CP     COM port (Local = 0)          ~CP",
         "  CQ     Chat reason                   ~CQ",
         "  CR     Chat requests (#)             ~CR",
         "  CS     Verbose connection speed      ~CS",
         "  CT     Time Left (hh:mm:ss)          ~CT",
         "  CU     ACS-Event start time          ~CU",
         "  CV     ACS-Event left time           ~CV",
         "  CW     Chat event start time         ~CW",
         "  CX     Chat event left time          ~CX",
         "  CY     Time Online/Active (minutes)  ~CY",
         "  CZ     Filename of current menu      ~CZ",
         "                                          ",
         "  Display Files  (*.ANS/*.MSG/*.RIP/*.AVT)",
         "  DA     Disable aborts",
         "  DD     Disable screen pause",
         "  DP     Enable screen pause",
         "",
         "  Extended Processing Commands - Affect next valid MCI code",
         "  EC<n>  Center & Justify, expand to n characters",
         "  ED     Convert YYYY date to YY date in date string",
         "         (this will not be useful until YYYY dates are active)",
     }},
    {103,
     {
         "  Offline mail (QWK) user settings  ",
         "  OA     QWK archive setting           ~OA",
         "  OB     bundle from user              ~OB",
         "  OC     create BW *.XTI file          ~OC",
         "  OD     include news file             ~OD",
         "  OE     include welcome file          ~OE",
         "  OF     include goodbye file          ~OF",
         "  OG     include new files listing     ~OG",
         "  OH     include qwk session listing   ~OH",
         "  OI     include qwk pointer           ~OI",
         "  ON     QWK packet name               ~ON",
         "                                          ",
         "  Protocols - ONLY ACTIVE WITH PROTOCOLS",
         "  PF     filename to send/receive",
         "  PT     temporary path",
         "  PL     temporary log filename",
         "",
         "  Quoting MCI codes - ACTIVE ONLY IN QUOTE STRING",
         "  QA     message from address",
         "  QB     message board",
         "  QD     message date ",
         "  QF     message from name",
     }},
    {221,
     {
         "  VC     Clear Screen w/Msgs (On/Off)  ~VC",
         "  VD     Date Format                   ~VD",
         "  VE     Full Screen Editor            ~VE",
         "  VF     Full Line Input (On/Off)      ~VF",
         "  VG     Geographic Region             ~VG",
         "            (note: VG is only really useful for (a)newusers and (b)prompts",
         "            after geography region has been determined; otherwise it will",
         "            default to United States)",
         "  VH     Menu Hotkeys (On/Off)         ~VH",
         "  VI     User Definable Note 1         ~VI",
         "  VJ     User Definable Note 2         ~VJ",
         "  VK     User Definable Note 3         ~VK",
         "  VL     Language                      ~VL",
         "  VM     Language (filename)           ~VM",
         "  VN     Mailbox status (raw)          ~VN",
         "            (note: Useful for parsing in scripts)",
         "  VP     Screen Pause (On/Off)         ~VP",
         "  VS     Screen Length                 ~VS",
         "  VT     Transfer Protocol             ~VT",
         "  VU     SysOp Comment                 ~VU",
         "  VW     Screen Width                  ~VW",
         "  VX     Expert Mode (On/Off)          ~VX",
     }},
};

// Line n as the screen should show it: the text above where it holds the
// line, else the table's own line.
std::string Expected(int n) {
  for (const ChartText& block : kChartText) {
    // The last line is included: 22 lines from 103 end at 124.
    const int last = block.first + static_cast<int>(block.lines.size()) - 1;
    if (n >= block.first && n <= last) {
      return std::string(block.lines[static_cast<std::size_t>(n - block.first)]);
    }
  }
  return Shown(n);
}

// The window at each pause: the lines it shows on rows 1 to 22, row 23
// blank with the cursor; the first page has two blank rows.
TEST(ShowMciChart, ShowsEachPageAtItsPause) {
  const struct {
    int first;
    int last;
  } pages[] = {{1, 21},    {21, 42},   {42, 63},   {62, 83},   {81, 102},  {103, 124},
               {123, 144}, {144, 165}, {164, 185}, {183, 204}, {203, 224}, {221, 242}};
  ReferencePc t;
  // One plain letter for each pause. An extended key would serve two pauses and leave fewer copies
  // in `seen`.
  t.backend.Type("abcdefghijkl");
  ShowMciChart(t.pc, t.list, t.lines, t.scratch);
  // Fatal on a mismatch, since the loop below takes twelve elements without a range check.
  ASSERT_EQ(t.backend.seen.size(), 12u);
  for (std::size_t p = 0; p < 12; ++p) {
    SCOPED_TRACE("pause " + std::to_string(p + 1));
    const Console& shown = t.backend.seen[p];
    // 21 rows at the first pause and 22 at the others.
    const int rows = pages[p].last - pages[p].first + 1;
    for (int row = 1; row <= rows; ++row) {
      EXPECT_EQ(ListRowText(shown, row), Padded(Expected(pages[p].first + row - 1))) << row;
    }
    // These are rows 22 and 23 at the first pause, and row 23 alone after that.
    for (int row = rows + 1; row <= kListRows; ++row) {
      EXPECT_EQ(ListRowText(shown, row), Padded("")) << row;
    }
    EXPECT_EQ(ConsoleWhereX(shown), 1);
    // The row counts from the top of the list window: 22 at the first pause, then 23, the row
    // below the last line written.
    EXPECT_EQ(ConsoleWhereY(shown), rows + 1);
    ExpectFrameUntouched(shown, t.before);
  }
}

// Whether every cell of list row `row`, columns from..to, has attribute a.
bool RowHasAttr(const Console& c, int row, int from, int to, std::uint8_t a) {
  // Both ends are included, and columns count from 1. List row 1 is screen row 2, hence the row +
  // 1 below.
  for (int x = from; x <= to; ++x) {
    if (ConsoleCell(c, x, row + 1).attr != a) return false;
  }
  return true;
}

TEST(ShowMciChart, GroupsShowInTheirHeadingsColours) {
  ReferencePc t;
  t.backend.Type("abcdefghijkl");
  ShowMciChart(t.pc, t.list, t.lines, t.scratch);
  ASSERT_EQ(t.backend.seen.size(), 12u);
  const struct {
    int pause;
    int row;
    int from;
    int to;
    std::uint8_t attr;
  } cases[] = {
      {1, 1, 1, 50, 0x0F},  // the title
      {1, 2, 1, 73, 0x07},  // the paragraph
      {1, 6, 1, 64, 0x07},
      {1, 8, 1, 18, 0x0E},  // a heading's name in yellow
      {1, 9, 1, 68, 0x09},  // its lines in the colour its code selected
      {1, 16, 1, 21, 0x0A},
      {1, 19, 1, 21, 0x0E},
      {1, 20, 1, 42, 0x0B},
      // "  User Information" and the blanks after its colour code.
      {10, 9, 1, 18, 0x0E},
      {10, 9, 19, 36, 0x0C},
      {10, 10, 1, 42, 0x0C},
      {12, 22, 1, 42, 0x0D},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("pause " + std::to_string(c.pause) + ", row " + std::to_string(c.row));
    EXPECT_TRUE(RowHasAttr(t.backend.seen[static_cast<std::size_t>(c.pause - 1)], c.row, c.from,
                           c.to, c.attr));
  }
  // White on black is selected just before the last pause, not earlier.
  EXPECT_EQ(t.backend.seen[10].attr, 0x0D);
  EXPECT_EQ(t.backend.seen[11].attr, 0x0F);
}

// Twelve key reads leave the chart, whatever the keys; an extended key
// gives two of them, and one pressed at the last pause leaves its scan
// code for the command loop.
TEST(ShowMciChart, TakesTwelveKeyReadsToLeave) {
  const struct {
    const char* name;
    std::vector<std::uint16_t> keys;
    // The scan code still waiting when the chart returns, or -1 for none.
    int pending;
  } cases[] = {
      {"twelve letters", std::vector<std::uint16_t>(12, 'x'), -1},
      {"twelve Escs", std::vector<std::uint16_t>(12, kKeyEsc), -1},
      {"Down at pause 3",
       {'x', 'x', ExtendedKey(kScanDown), 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'},
       -1},
      {"PgDn at pause 11",
       {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', ExtendedKey(kScanPgDn)},
       -1},
      {"Down at pause 12",
       {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', ExtendedKey(kScanDown)},
       kScanDown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReferencePc t;
    for (std::uint16_t key : c.keys) t.backend.Key(key);
    ShowMciChart(t.pc, t.list, t.lines, t.scratch);
    // Counts the keys taken from the backend, not the pauses. With Down at pause 3 eleven keys
    // serve twelve pauses: the scan code kept from pause 3 answers pause 4 without another key.
    // PgDn at pause 11 answers the last two in the same way.
    EXPECT_EQ(t.backend.keyReads, static_cast<int>(c.keys.size()));
    EXPECT_EQ(t.pc.keyboard.pendingScan, c.pending);
    EXPECT_EQ(ListRowText(t.pc.console, 1), Padded("Line 5"));
  }

  // One key short, the chart is still waiting.
  ReferencePc shortOne;
  // Eleven letters serve eleven pauses. The twelfth read finds the script empty and throws, so the
  // test ends instead of waiting.
  shortOne.backend.Type("abcdefghijk");
  EXPECT_THROW(ShowMciChart(shortOne.pc, shortOne.list, shortOne.lines, shortOne.scratch),
               ScriptExhausted);
}

// Whether two consoles are the same in every cell, cursor, window, attribute
// and bell count; the first difference is reported.
::testing::AssertionResult SameConsole(const Console& a, const Console& b) {
  // Goes over the whole screen, not just the active window, so a write that strays outside the
  // window is found too.
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int x = 1; x <= kScreenColumns; ++x) {
      if (!(ConsoleCell(a, x, row) == ConsoleCell(b, x, row))) {
        return ::testing::AssertionFailure() << "cell " << x << "," << row << " differs";
      }
    }
  }
  if (a.cursorColumn != b.cursorColumn || a.cursorRow != b.cursorRow) {
    return ::testing::AssertionFailure() << "cursor " << a.cursorColumn << "," << a.cursorRow
                                         << " against " << b.cursorColumn << "," << b.cursorRow;
  }
  if (a.attr != b.attr) return ::testing::AssertionFailure() << "attribute differs";
  if (a.windowLeft != b.windowLeft || a.windowTop != b.windowTop ||
      a.windowRight != b.windowRight || a.windowBottom != b.windowBottom) {
    return ::testing::AssertionFailure() << "window differs";
  }
  // A bell rung once too often or left out need not change a cell, so the count is compared as
  // well.
  if (a.bellCount != b.bellCount) return ::testing::AssertionFailure() << "bell count differs";
  return ::testing::AssertionSuccess();
}

// The chart's lines as written one by one: the behaviour the chart keeps.
void WriteOneByOne(Console& c, std::span<const MciChartLine> lines) {
  // The coded part goes first because its last code sets the colour for the plain part. The
  // attribute is not reset between lines, so a heading's colour carries on into the lines after
  // it.
  for (const MciChartLine& line : lines) {
    WriteColored(c, line.coded);
    ConsoleWrite(c, line.plain);
    ConsoleWriteLn(c);
  }
}

// A screen whose every cell differs from its neighbours in both character
// and attribute, so a row moved or blanked wrongly shows.
Console PatternedScreen() {
  // Characters run from '!' (33) to 122, so no cell is blank. One column to the right adds 7 to
  // the attribute and one row down adds 13, both modulo 256; cell 1,1 gets '%' and attribute 20.
  Console c;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int x = 1; x <= kScreenColumns; ++x) {
      ConsoleCell(c, x, row) = Cell{static_cast<std::uint8_t>('!' + (x + 3 * row) % 90),
                                    static_cast<std::uint8_t>(x * 7 + row * 13)};
    }
  }
  return c;
}

TEST(WriteMciChartLines, LeavesTheScreenAsLineByLineWriting) {
  const std::vector<MciChartLine>& chart = MciChartLines();
  // Here the text holds characters that act on the console, such as a bell, a backspace or a line
  // feed. A writer that copied them into cells as ordinary text would part from the model. The
  // spans in `runs` do not own their lines, so these vectors must outlive them.
  const std::vector<MciChartLine> controls = {{Text("`0E  bell"), Text("\x07")},
                                              {Text(""), Text("back\bspace")},
                                              {Text("`1F"), Text("cr\r")},
                                              {Text("lf\n"), Text("")},
                                              {Text("`0Aplain"), Text(" text")}};
  // Up to the column before the right edge, and up to the edge itself.
  const std::vector<MciChartLine> wide = {{Text(""), Text(std::string(79, 'w'))},
                                          {Text("`0B"), Text(std::string(76, 'x'))}};
  const std::vector<MciChartLine> full = {{Text("`0B"), Text(std::string(77, 'y'))}};
  const struct {
    const char* name;
    std::span<const MciChartLine> lines;
  } runs[] = {
      {"page 1", std::span(chart).subspan(0, 21)},
      {"page 2", std::span(chart).subspan(21, 21)},
      {"page 4", std::span(chart).subspan(63, 20)},
      {"page 6", std::span(chart).subspan(102, 22)},
      {"page 12", std::span(chart).subspan(224, 18)},
      {"one line", std::span(chart).subspan(7, 1)},
      {"no lines", std::span(chart).subspan(0, 0)},
      {"as many as the window's rows", std::span(chart).subspan(50, 23)},
      {"more than the window's rows", std::span(chart).subspan(30, 40)},
      {"control characters", controls},
      {"lines short of the edge", wide},
      {"a line reaching the edge", full},
  };
  // The first is the list's window with 23 rows, the second the full screen. The third is 40
  // columns by 9 rows, so chart lines of 42 characters pass its right edge. The last has a single
  // row, where each line end scrolls.
  const struct {
    int left, top, right, bottom;
  } windows[] = {{1, 2, 80, 24}, {1, 1, 80, 25}, {11, 4, 50, 12}, {1, 24, 80, 24}};
  // The starting attribute matters for runs that begin without a code: page 2 has no code at all
  // and is written in it throughout.
  const std::uint8_t attrs[] = {kAttrNormal, kAttrHighlight, 0x8C, 0x00};
  for (const auto& w : windows) {
    for (const auto& run : runs) {
      for (std::uint8_t attr : attrs) {
        // The starting row decides after how many lines the window begins to scroll, so each row
        // of the window is tried.
        for (int row = 1; row <= w.bottom - w.top + 1; ++row) {
          // Column 3 puts the first line off the left edge. A first line of 79 characters then
          // needs columns 3 to 81 and passes the edge of an 80-column window, though from column 1
          // it fits.
          for (int column : {1, 3}) {
            SCOPED_TRACE(std::string(run.name) + ", window top " + std::to_string(w.top) +
                         ", attribute " + std::to_string(attr) + ", cursor " +
                         std::to_string(column) + "," + std::to_string(row));
            Console paged = PatternedScreen();
            // The window comes before the cursor, since column and row count from the window's
            // corner: the one-row window at screen row 24 is entered at row 1.
            ASSERT_TRUE(ConsoleWindow(paged, w.left, w.top, w.right, w.bottom));
            ConsoleGotoXY(paged, column, row);
            ConsoleSetAttr(paged, attr);
            // Copied after the window, cursor and attribute are set, so both writers start from
            // the same state and a later difference comes from the writing.
            Console oneByOne = paged;
            WriteMciChartLines(paged, run.lines);
            WriteOneByOne(oneByOne, run.lines);
            // Stops at the first difference; the remaining combinations would mostly repeat the
            // same failure.
            ASSERT_TRUE(SameConsole(paged, oneByOne));
          }
        }
      }
    }
  }
}

// The whole chart against its lines written one by one, pause by pause,
// whatever attribute was in force when it began.
TEST(ShowMciChart, EveryPauseShowsWhatLineByLineWritingShows) {
  for (std::uint8_t attr : {kAttrNormal, kAttrHighlight, std::uint8_t{0x8C}, std::uint8_t{0x00}}) {
    SCOPED_TRACE("attribute " + std::to_string(attr));
    ReferencePc t;
    // Must come before the copy below and before the chart runs, as both clears are made in the
    // attribute in force.
    ConsoleSetAttr(t.pc.console, attr);
    Console expected = t.pc.console;
    t.backend.Type("abcdefghijkl");
    ShowMciChart(t.pc, t.list, t.lines, t.scratch);
    ASSERT_EQ(t.backend.seen.size(), 12u);

    const std::vector<MciChartLine>& chart = MciChartLines();
    // Done once, before the first page. Later pages go on from the screen the model already has,
    // so its scrolling is compared along with its text.
    ConsoleClrScr(expected);
    std::size_t written = 0;
    for (std::size_t p = 0; p < 12; ++p) {
      SCOPED_TRACE("pause " + std::to_string(p + 1));
      // The table gives the lines written in total by each pause, not the size of a page. With 21
      // and then 42, the second round writes 42 - 21 = 21 lines from offset 21.
      const auto end = static_cast<std::size_t>(kMciChartPauseAfter[p]);
      WriteOneByOne(expected, std::span(chart).subspan(written, end - written));
      written = end;
      // The chart selects white after its last line but before the last key read. Without the same
      // step here the attributes would differ at pause 12, 0x0D against 0x0F.
      if (p == 11) WriteColored(expected, "`0F");
      EXPECT_TRUE(SameConsole(t.backend.seen[p], expected));
    }
  }
}

TEST(ShowMciChart, PutsTheListBackAfterTheTwelfthKey) {
  ReferencePc t;
  t.backend.Type("abcdefghijkl");
  ShowMciChart(t.pc, t.list, t.lines, t.scratch);
  // This is the console after the return; the copies in `seen` end with the twelfth pause, before
  // the list is put back.
  const Console& now = t.pc.console;
  // The same characters everywhere, and the same colours but for one
  // invisible difference: the clear was made in the chart's white on black,
  // which the blanks of the first row keep until the row loop sets grey.
  for (int row = 1; row <= kScreenRows; ++row) {
    EXPECT_EQ(ConsoleRowText(now, row), ConsoleRowText(t.before, row)) << row;
  }
  const std::string first = "Line 5";
  for (int x = 1; x <= kScreenColumns; ++x) {
    const std::uint8_t want = x <= static_cast<int>(first.size()) ? kAttrNormal : 0x0F;
    EXPECT_EQ(ConsoleCell(now, x, 2).attr, want) << x;
  }
  // Starts below screen row 2, the list's first row, whose colours were checked above.
  for (int row = 3; row <= kScreenRows; ++row) {
    for (int x = 1; x <= kScreenColumns; ++x) {
      EXPECT_EQ(ConsoleCell(now, x, row).attr, ConsoleCell(t.before, x, row).attr)
          << "screen row " << row << ", column " << x;
    }
  }
  EXPECT_EQ(now.attr, kAttrNormal);
  EXPECT_TRUE(ListWindowActive(now));
  EXPECT_EQ(t.scratch.RowText.ToString(), "Line 27");
}

}  // namespace
}  // namespace nimbrel
