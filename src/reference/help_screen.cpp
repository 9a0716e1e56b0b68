#include "reference/help_screen.h"

#include <string_view>

#include "browser/list_rows.h"
#include "screen/color_writer.h"

namespace nimbrel {
namespace {

// The page, top to bottom. Texts passed to WriteColored act on their codes;
// the colour labels and the legend's first part are written plainly so that
// their back-quotes show as typed.
constexpr std::string_view kHelpTitle = "`0FNimbrel `0Ev`0D1`05.`0D2 `0FHelp `08-";

constexpr std::string_view kHelpKeys[] = {
    "`0CDown Arrow  `07- `0AMove down one string",
    "`0CUp Arrow    `07- `0AMove up one string",
    "`0CPage Down   `07- `0AMove down one Page (23 Strings)",
    "`0CPage Up     `07- `0AMove up one page (23 Strings)",
    "`0CEnter       `07- `0AEdit Current String",
    "`0CV           `07- `0AView String As Vantrell v3.x Displays it",
    "`0CS           `07- `0ASearch For Sub String (From Current Possition Down)",
    "`0C~           `07- `0AList ~XX (MCI) Codes",
};

constexpr std::string_view kColorCodesHeading = "`0FColor Codes : ";

// Shows nothing; leaves yellow on black for the legend's plain start.
constexpr std::string_view kLegendColor = "`0E";
constexpr std::string_view kLegendPlain = "`@x : ";
constexpr std::string_view kLegendCoded =
    "`09@ `0E= `878 `0EBlink, `09@ `0E= `100`07-`707`07 = `0FBlue to White ";

// No line end after it: the page keeps to rows 1 to 22 and never scrolls.
constexpr std::string_view kHelpFooter = " `0F*** `01End Of Help `07- `0EPress Enter";

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kColorCount = 16;

// The samples fill rows of three; 15 ends the last row alone.
bool EndsSampleRow(int color) { return color % 3 == 2 || color == kColorCount - 1; }

void WriteCodedLine(Console& c, std::string_view text) {
  WriteColored(c, text);
  ConsoleWriteLn(c);
}

// Each colour's code, then its label in the colour the code selected: a
// blank and the code as typed, padded to 9 columns unless it ends its row.
void WriteColorSamples(Console& c) {
  for (int color = 0; color < kColorCount; ++color) {
    const char code[] = {'`', '0', kHexDigits[color]};
    const std::string_view codeText(code, sizeof code);
    WriteColored(c, codeText);
    ConsoleWriteChar(c, ' ');
    ConsoleWrite(c, codeText);
    if (EndsSampleRow(color)) {
      ConsoleWriteLn(c);
    } else {
      ConsoleWrite(c, "     ");
    }
  }
}

void DrawHelpPage(Console& c) {
  ConsoleClrScr(c);
  WriteCodedLine(c, kHelpTitle);
  ConsoleWriteLn(c);
  for (std::string_view key : kHelpKeys) WriteCodedLine(c, key);
  ConsoleWriteLn(c);
  WriteCodedLine(c, kColorCodesHeading);
  WriteColorSamples(c);
  WriteCodedLine(c, kLegendColor);
  ConsoleWrite(c, kLegendPlain);
  WriteCodedLine(c, kLegendCoded);
  ConsoleWriteLn(c);
  WriteColored(c, kHelpFooter);
}

}  // namespace

void ShowHelp(Pc& pc, const ListWindow& list, const LineTable& lines, Scratch& scratch) {
  Console& c = pc.console;
  DrawHelpPage(c);
  // Any key leaves; an extended key's scan code stays pending for the
  // command loop, which then acts on it after the list is back.
  PcReadKey(pc);
  ConsoleSetAttr(c, kAttrNormal);
  ConsoleClrScr(c);
  DrawListRows(pc, list, lines, scratch);
}

}  // namespace nimbrel
