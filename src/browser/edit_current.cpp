#include "browser/edit_current.h"

#include "browser/list_rows.h"
#include "screen/line_editor.h"

namespace nimbrel {
namespace {

constexpr std::uint8_t kFieldColumn = 1;
constexpr std::uint8_t kFieldWidth = kRowWidth;
constexpr std::uint8_t kFieldMaxLength = 255;

}  // namespace

void EditCurrent(Pc& pc, const ListWindow& list, LineTable& lines, Scratch& scratch) {
  // An empty file has no current line to edit.
  if (list.CurrentLine < 1 || list.CurrentLine > lines.LineCount) return;

  ConsoleGotoXY(pc.console, 1, 1);
  ShowCursor(pc);
  // The field lies exactly over the highlighted row (list row r is screen
  // row r + 1) and edits the table's own line, so every keystroke is in the
  // table at once. It always fits, so the editor's flag tells nothing.
  (void)EditLine(pc, lines.At(list.CurrentLine).Own(), kFieldColumn,
                 static_cast<std::uint8_t>(list.CursorRow + 1), kFieldWidth, kAttrHighlight,
                 kFieldMaxLength);
  HideCursor(pc);
  // The editor gives back the list window with the cursor at its top-left;
  // the attribute is left as the command found it, so the first row is
  // cleared in that attribute.
  DrawListRows(pc, list, lines, scratch);
}

}  // namespace nimbrel
