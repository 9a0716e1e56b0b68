#include "mci/view.h"

#include "browser/list_rows.h"
#include "platform/console.h"
#include "screen/color_writer.h"

namespace nimbrel {
namespace {

constexpr int kSlideRows = kListRows;
constexpr int kSlidePauseMs = 10;

constexpr std::string_view kHeader = "String Will Look Like :";
constexpr std::string_view kFrame = "`07";

// The prefix columns of a line, and the "XXXX " that stands in for them in
// the notes: neither is shown.
constexpr std::size_t kPrefixLength = 5;

constexpr std::string_view kCommentNote = "XXXX This line is a comment and is ignored By Vantrell";
constexpr std::string_view kScriptNote = "XXXX Special CHARACTER - Script Will Be Run!";
constexpr std::string_view kDisplayFileNote = "XXXX Special CHARACTER - File Will Be Displayed!";

constexpr std::size_t kCodeLength = 3;

// Column (1-based) of the line holds ch; a column the line does not reach
// holds nothing, so a line of five characters is no script line.
bool ColumnIs(std::string_view line, std::size_t column, char ch) {
  return line.size() >= column && line[column - 1] == ch;
}

// What a preview control code puts into the display text, or an empty view
// when the three characters are no such code.
std::string_view ControlCodeText(std::string_view code) {
  if (code == "~SG") return "\x07";
  if (code == "~SR") return "\x0D";
  if (code == "~SM") return "\x0D\x0A";
  return {};
}

}  // namespace

Text ViewDisplayText(std::string_view line) {
  Text display;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const std::string_view replacement = ControlCodeText(line.substr(i, kCodeLength));
    if (replacement.empty()) {
      display.Append(line[i]);
    } else {
      display.Append(replacement);
      i += kCodeLength - 1;
    }
  }
  // In this order: a later note overrides an earlier one.
  if (ColumnIs(line, 1, ';')) display.Assign(kCommentNote);
  if (ColumnIs(line, 6, '$')) display.Assign(kScriptNote);
  if (ColumnIs(line, 6, '@')) display.Assign(kDisplayFileNote);
  return display;
}

Text ViewShownText(std::string_view displayText) {
  Text shown(kFrame);
  if (displayText.size() > kPrefixLength) shown.Append(displayText.substr(kPrefixLength));
  // A display text of 255 characters leaves room for only two characters of
  // the closing code; the colour writer ignores a code cut short.
  shown.Append(kFrame);
  return shown;
}

void ViewCurrent(Pc& pc, const ListWindow& list, const LineTable& lines, Scratch& scratch) {
  if (list.CurrentLine < 1 || list.CurrentLine > lines.LineCount) return;
  Console& c = pc.console;
  scratch.WorkLine.Assign(lines.At(list.CurrentLine).View());

  // The slide: each pause shows the console, so the list is seen moving
  // down and out of the window one row at a time.
  ConsoleGotoXY(c, 1, 1);
  for (int row = 0; row < kSlideRows; ++row) {
    PcDelay(pc, kSlidePauseMs);
    ConsoleInsLine(c);
  }
  ConsoleWriteLn(c);
  ConsoleWrite(c, kHeader);
  ConsoleWriteLn(c);

  WriteColored(c, ViewShownText(ViewDisplayText(scratch.WorkLine)));

  // One code only: an extended key leaves its scan code to the command
  // loop, so leaving with an arrow also moves.
  PcReadKey(pc);

  ConsoleGotoXY(c, 1, 1);
  ConsoleSetAttr(c, kAttrNormal);
  ConsoleClrScr(c);
  DrawListRows(pc, list, lines, scratch);
}

}  // namespace nimbrel
