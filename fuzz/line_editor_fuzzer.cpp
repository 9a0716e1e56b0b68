// EditLine on any text and field with any stream of BIOS key words. Before
// every key read: the field is the window, the cursor stands inside it, the
// text is within its maximum, and the field shows the stretch of the text
// that holds the cursor. Nothing outside the field ever changes. On Enter
// the caller's window, attribute and cursor come back and the field is
// cleared; a field that does not fit is refused with nothing touched.
#include <algorithm>

#include "fuzz_keys.h"
#include "platform/pc.h"
#include "screen/line_editor.h"

namespace nimbrel::fuzz {
namespace {

struct FieldSpec {
  int column, row, width, attr, maxLength;
};

bool InField(const FieldSpec& f, int column, int row) {
  return row == f.row && column >= f.column && column < f.column + f.width;
}

// The field shows text positions first..first+width-1 for some first that
// is 1 plus a multiple of the width, and the cursor's position there lies
// within the text's bounds.
void CheckField(const Console& c, const FieldSpec& f, const Text& text, int limit) {
  FUZZ_CHECK(c.windowLeft == f.column && c.windowRight == f.column + f.width - 1 &&
                 c.windowTop == f.row && c.windowBottom == f.row,
             "the field is not the window");
  FUZZ_CHECK(InField(f, c.cursorColumn, c.cursorRow), "cursor %d,%d outside the field",
             c.cursorColumn, c.cursorRow);
  FUZZ_CHECK(static_cast<int>(text.Length()) <= limit, "text of %zu over the maximum %d",
             text.Length(), limit);
  int fieldColumn = c.cursorColumn - f.column + 1;
  for (int first = 1; first <= 256; first += f.width) {
    int position = first + fieldColumn - 1;
    if (position > static_cast<int>(text.Length()) + 1 || position > limit) break;
    bool shows = true;
    for (int k = 0; k < f.width && shows; ++k) {
      std::size_t index = static_cast<std::size_t>(first - 1 + k);
      std::uint8_t want = index < text.Length() ? text.At(index) : ' ';
      const Cell& cell = ConsoleCell(c, f.column + k, f.row);
      shows = cell.ch == want && cell.attr == f.attr;
    }
    if (shows) return;
  }
  FUZZ_CHECK(false, "the field shows no stretch of the text that holds the cursor");
}

void CheckOutsideUnchanged(const Console& c, const Console& before, const FieldSpec& f) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (InField(f, column, row)) continue;
      FUZZ_CHECK(ConsoleCell(c, column, row) == ConsoleCell(before, column, row),
                 "cell %d,%d outside the field changed", column, row);
    }
  }
}

}  // namespace
}  // namespace nimbrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbrel;
  using namespace nimbrel::fuzz;
  InputReader in(data, size);
  FieldSpec f;
  f.column = in.Byte() % 82;
  f.row = in.Byte() % 27;
  f.width = in.Byte() % 82;
  f.attr = in.Byte();
  f.maxLength = in.Byte();
  const bool insertBefore = (in.Byte() & 1) != 0;
  Text text(in.Take(in.Byte()));
  const Text original = text;

  FuzzKeys keys;
  keys.keys = DecodeKeys(in.Rest());
  keys.ending = {kKeyEnter};
  keys.endingLimit = 1;
  Pc pc;
  pc.backend = &keys;
  pc.keyboard.insertOn = insertBefore;
  Console& c = pc.console;
  for (std::size_t i = 0; i < c.cells.size(); ++i) {
    c.cells[i] = Cell{static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i)};
  }
  // The caller's own window, attribute and cursor, to be given back.
  ConsoleWindow(c, 3, 2, 70, 20);
  ConsoleSetAttr(c, 0x5A);
  ConsoleGotoXY(c, 9, 4);
  const Console before = c;

  // The program never asks for a maximum of 0; the editor then allows one.
  const int limit = std::max(f.maxLength, 1);
  const bool fits = f.width >= 1 && f.column >= 1 && f.row >= 1 &&
                    f.column + f.width - 1 <= kScreenColumns && f.row <= kScreenRows;
  // Nothing outside the field is ever restored, so checking it once at the
  // end catches a stray write during the edit too.
  keys.beforeRead = [&](const Console& now) { CheckField(now, f, text, limit); };

  bool shown = EditLine(pc, text, static_cast<std::uint8_t>(f.column),
                        static_cast<std::uint8_t>(f.row), static_cast<std::uint8_t>(f.width),
                        static_cast<std::uint8_t>(f.attr), static_cast<std::uint8_t>(f.maxLength));

  FUZZ_CHECK(shown == fits, "fits %d, shown %d", fits, shown);
  FUZZ_CHECK(c.windowLeft == before.windowLeft && c.windowTop == before.windowTop &&
                 c.windowRight == before.windowRight && c.windowBottom == before.windowBottom,
             "the caller's window was not restored");
  FUZZ_CHECK(c.attr == before.attr, "the caller's attribute was not restored");
  FUZZ_CHECK(c.cursorColumn == before.cursorColumn && c.cursorRow == before.cursorRow,
             "the caller's cursor was not restored");
  for (const RecordedTone& tone : keys.tones) {
    FUZZ_CHECK(tone.hertz == kFullLineHertz && tone.milliseconds == kFullLineMilliseconds,
               "an unexpected tone");
  }
  if (!shown) {
    FUZZ_CHECK(text == original, "a refused field changed the text");
    FUZZ_CHECK(pc.keyboard.insertOn == insertBefore, "a refused field changed insert mode");
    FUZZ_CHECK(c.cells == before.cells, "a refused field drew");
    return 0;
  }
  FUZZ_CHECK(static_cast<int>(text.Length()) <= limit, "text over the maximum at the end");
  CheckOutsideUnchanged(c, before, f);
  for (int k = 0; k < f.width; ++k) {
    FUZZ_CHECK((ConsoleCell(c, f.column + k, f.row) == Cell{' ', before.attr}),
               "the field was not cleared in the caller's attribute");
  }
  return 0;
}
