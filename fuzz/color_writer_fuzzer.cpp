// WriteColored and its filters on the in-memory console, for any text in any
// window: the cursor stays inside the window and nothing outside it changes;
// StripColorCodes never lengthens a text and gives exactly the characters
// WriteColored shows; ColorCodeWidth is three times the introducers.
#include <algorithm>

#include "fuzz_support.h"
#include "platform/console.h"
#include "screen/color_writer.h"

namespace nimbrel::fuzz {
namespace {

bool IsIntroducer(char ch) { return ch == '`' || ch == '|'; }
bool IsActedOn(char ch) { return ch == 7 || ch == 8 || ch == 10 || ch == 13; }

bool InsideWindow(const Console& c, int column, int row) {
  return column >= c.windowLeft && column <= c.windowRight && row >= c.windowTop &&
         row <= c.windowBottom;
}

void CheckFilters(std::string_view text) {
  Text stripped = StripColorCodes(text);
  FUZZ_CHECK(stripped.Length() <= text.size(), "StripColorCodes lengthened %zu to %zu", text.size(),
             stripped.Length());
  std::size_t introducers =
      static_cast<std::size_t>(std::count_if(text.begin(), text.end(), IsIntroducer));
  FUZZ_CHECK(ColorCodeWidth(text) == static_cast<std::int16_t>(3 * introducers),
             "ColorCodeWidth %d for %zu introducers", ColorCodeWidth(text), introducers);
  Text upper = UpperText(text);
  FUZZ_CHECK(upper.Length() == text.size(), "UpperText changed the length");
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    char want = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    FUZZ_CHECK(upper[i] == want, "UpperText changed byte %zu", i);
  }
}

// In any window from any cursor: the cursor ends inside the window and the
// cells outside it are as they were.
void CheckInWindow(InputReader& in, std::string_view text) {
  Console c;
  for (std::size_t i = 0; i < c.cells.size(); ++i) {
    c.cells[i] = Cell{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 3)};
  }
  int left = 1 + in.Byte() % kScreenColumns;
  int top = 1 + in.Byte() % kScreenRows;
  int right = 1 + in.Byte() % kScreenColumns;
  int bottom = 1 + in.Byte() % kScreenRows;
  ConsoleWindow(c, std::min(left, right), std::min(top, bottom), std::max(left, right),
                std::max(top, bottom));
  ConsoleSetAttr(c, in.Byte());
  ConsoleGotoXY(c, 1 + in.Byte() % kScreenColumns, 1 + in.Byte() % kScreenRows);
  const Console before = c;

  WriteColored(c, text);

  FUZZ_CHECK(InsideWindow(c, c.cursorColumn, c.cursorRow), "cursor at %d,%d outside the window",
             c.cursorColumn, c.cursorRow);
  FUZZ_CHECK(c.windowLeft == before.windowLeft && c.windowTop == before.windowTop &&
                 c.windowRight == before.windowRight && c.windowBottom == before.windowBottom,
             "the window changed");
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (InsideWindow(c, column, row)) continue;
      FUZZ_CHECK(ConsoleCell(c, column, row) == ConsoleCell(before, column, row),
                 "cell %d,%d outside the window changed", column, row);
    }
  }
}

// On a blank screen from the top-left, a text the console does not act on
// shows exactly its characters without their codes; a text without codes
// shows them all in the attribute in force and leaves that attribute.
void CheckShownCharacters(std::string_view text, std::uint8_t attr) {
  if (std::any_of(text.begin(), text.end(), IsActedOn)) return;
  Console c;
  ConsoleSetAttr(c, attr);
  WriteColored(c, text);
  Text stripped = StripColorCodes(text);
  bool plain = std::none_of(text.begin(), text.end(), IsIntroducer);
  for (std::size_t i = 0; i < c.cells.size(); ++i) {
    const Cell& cell = c.cells[i];
    if (i < stripped.Length()) {
      FUZZ_CHECK(cell.ch == stripped.At(i), "cell %zu shows %d, not %d", i, cell.ch,
                 stripped.At(i));
      if (plain) FUZZ_CHECK(cell.attr == attr, "a plain text changed colour");
    } else {
      FUZZ_CHECK(cell == Cell{}, "cell %zu written beyond the text", i);
    }
  }
  if (plain) FUZZ_CHECK(c.attr == attr, "a plain text changed the attribute");
}

}  // namespace
}  // namespace nimbrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbrel::fuzz;
  InputReader in(data, size);
  std::uint8_t attr = in.Byte();
  InputReader window = in;
  for (int i = 0; i < 7; ++i) in.Byte();
  // Every text the program writes is at most 255 characters.
  std::string_view text = in.Take(255);
  CheckFilters(text);
  CheckInWindow(window, text);
  CheckShownCharacters(text, attr);
  return 0;
}
