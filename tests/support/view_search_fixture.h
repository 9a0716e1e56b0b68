// A program state for the View and the search: a line table, the list
// window drawn as the command loop leaves it, and a backend that keeps a
// copy of the console at every key read and every pause.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "browser/list_rows.h"
#include "browser/main_screen.h"
#include "platform/memory_backend.h"
#include "screen/color_writer.h"
#include "support/list_text.h"

namespace nimbrel::test {

class SnapshotBackend : public MemoryBackend {
 public:
  std::vector<Console> atRead;
  std::vector<Console> atPause;

  std::uint16_t ReadKeyWord(const Console& console, bool pasteAccepted) override {
    atRead.push_back(console);
    return MemoryBackend::ReadKeyWord(console, pasteAccepted);
  }
  void Pause(const Console& console, int milliseconds) override {
    atPause.push_back(console);
    MemoryBackend::Pause(console, milliseconds);
  }
};

// "Line 1" to "Line count".
inline std::vector<std::string> NumberedTexts(int count) {
  std::vector<std::string> texts;
  for (int i = 1; i <= count; ++i) texts.push_back("Line " + std::to_string(i));
  return texts;
}

struct ProgramScreen {
  SnapshotBackend keys;
  Pc pc;
  LineTable lines;
  ListWindow list;
  Scratch scratch;

  explicit ProgramScreen(const std::vector<std::string>& texts) : lines(MakeLines(texts)) {
    pc.backend = &keys;
    list = InitialListWindow(lines.LineCount);
    DrawFirstScreen(pc, lines, "LANG.TXT");
    Redraw();
  }

  // Puts the window at top with current line current, as the moves leave
  // it, and redraws the list.
  void Show(int top, int current) {
    list.TopLine = static_cast<std::int16_t>(top);
    list.BottomLine =
        static_cast<std::int16_t>(std::min<int>(top + kListRows - 1, lines.LineCount));
    list.CurrentLine = static_cast<std::int16_t>(current);
    list.CursorRow = static_cast<std::uint8_t>(current - top + 1);
    Redraw();
  }

  void Redraw() {
    RepaintList(pc, list, lines, scratch);
    ConsoleGotoXY(pc.console, 1, 1);
  }
};

inline bool SameCells(const Console& a, const Console& b, int firstRow, int lastRow) {
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (!(ConsoleCell(a, column, row) == ConsoleCell(b, column, row))) return false;
    }
  }
  return true;
}

}  // namespace nimbrel::test
