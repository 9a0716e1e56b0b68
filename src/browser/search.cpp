#include "browser/search.h"

#include <algorithm>

#include "browser/list_rows.h"
#include "browser/main_screen.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "screen/color_writer.h"

namespace nimbrel {
namespace {

constexpr std::string_view kModeQuestion =
    "`0FSearch String With [`03C`0F]olor codes or [`03S`0F]trip Codes?";
constexpr std::string_view kCaseQuestion =
    "`0FSearch String Case [`03S`0F]ensitive or [`03I`0F]nsensitive?";
constexpr std::string_view kTextPrompt = "`0EEnter String to Search For : ";
constexpr std::string_view kSearchingNote = "`0FSearching... Please Wait.";

// The window is placed with the match on its middle row where the file
// allows: 11 lines above it, 11 below.
constexpr int kLinesAround = kListRows / 2;
constexpr int kMiddleRow = kLinesAround + 1;

// Puts the cursor at column 1 of the window's bottom row (screen row 25 in
// both windows the dialogue uses), clears the row and writes text.
void WriteOnBottomRow(Console& c, std::string_view text) {
  ConsoleGotoXY(c, 1, ConsoleWindowHeight(c));
  ConsoleClrEol(c);
  WriteColored(c, text);
}

// Reads key codes until one, upper-cased, is either letter. An extended key
// gives 0 and then its scan code, which answers when it is a letter's code
// (Del is "S", F9 "C", PgUp "I").
char ReadAnswer(Pc& pc, char first, char second) {
  for (;;) {
    const auto code = static_cast<char>(UpperCaseLetter(PcReadKey(pc)));
    if (code == first || code == second) return code;
  }
}

}  // namespace

// Stripping stops at the 79th character kept: the search reads every line
// below the current one, and only what RowText holds takes part.
void BuildComparedText(ShortString<kRowWidth>& rowText, std::string_view line, char searchMode,
                       char searchCase) {
  if (searchMode == kSearchStripCodes) {
    rowText.Assign(StripColorCodes(line, kRowWidth));
  } else {
    rowText.Assign(line);
  }
  if (searchCase == kSearchCaseInsensitive) rowText.Assign(UpperText(rowText));
}

int FindMatchingLine(const LineTable& lines, int from, char searchMode, char searchCase,
                     std::string_view searchText, Scratch& scratch) {
  Text wanted(searchText);
  if (searchCase == kSearchCaseInsensitive) wanted = UpperText(searchText);
  // An empty file has CurrentLine 0: there is no line 0 to look at.
  for (int i = std::max(from, 1); i <= lines.LineCount; ++i) {
    BuildComparedText(scratch.RowText, lines.At(i).View(), searchMode, searchCase);
    const std::string_view compared = scratch.RowText;
    // An empty compared text never matches, not even the empty search text.
    if (!compared.empty() && compared.find(wanted.View()) != std::string_view::npos) return i;
  }
  return 0;
}

void CenterOnMatch(Pc& pc, ListWindow& list, const LineTable& lines, Scratch& scratch, int match) {
  const int count = lines.LineCount;
  int top = match - kLinesAround;
  int bottom = match + kLinesAround;
  int row = kMiddleRow;
  if (bottom > count) {
    bottom = count;
    top = count - (kListRows - 1);
    row = kListRows - (count - match);
  }
  if (top < 1) {
    // A file shorter than the window shows lines 1 to LineCount.
    top = 1;
    bottom = std::min(kListRows, count);
    row = match;
  }
  list.CurrentLine = static_cast<std::int16_t>(match);
  list.TopLine = static_cast<std::int16_t>(top);
  list.BottomLine = static_cast<std::int16_t>(bottom);
  list.CursorRow = static_cast<std::uint8_t>(row);
  RepaintList(pc, list, lines, scratch);
}

void SearchLines(Pc& pc, ListWindow& list, const LineTable& lines, Scratch& scratch) {
  Console& c = pc.console;
  ConsoleWindow(c, 1, 1, kScreenColumns, kScreenRows);
  WriteOnBottomRow(c, kModeQuestion);
  const char searchMode = ReadAnswer(pc, kSearchWithCodes, kSearchStripCodes);
  WriteOnBottomRow(c, kCaseQuestion);
  const char searchCase = ReadAnswer(pc, kSearchCaseInsensitive, kSearchCaseSensitive);

  // Row 25 alone, so the echo and its line end stay on it.
  ConsoleWindow(c, 1, kScreenRows, kScreenColumns, kScreenRows);
  WriteOnBottomRow(c, kTextPrompt);
  const Text searchText = PcReadLine(pc);
  WriteOnBottomRow(c, kSearchingNote);

  const int match =
      FindMatchingLine(lines, list.CurrentLine, searchMode, searchCase, searchText, scratch);
  if (match != 0) CenterOnMatch(pc, list, lines, scratch, match);

  ConsoleWindow(c, 1, 1, kScreenColumns, kScreenRows);
  WriteOnBottomRow(c, kCommandPrompt);
  SelectListWindow(pc);
}

}  // namespace nimbrel
