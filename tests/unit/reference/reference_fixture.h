// Shared set-up for the reference-screen tests: a list on screen, a backend
// that keeps a copy of the console at every key read (the screen as shown
// while the command waits), and readers for list rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browser/list_rows.h"
#include "browser/main_screen.h"
#include "platform/memory_backend.h"
#include "platform/pc.h"

namespace nimbrel::test {

// The console as it stood at each key the backend was asked for. A scan
// code served from a pending extended key reaches no backend and so leaves
// no copy.
class SnapshotBackend : public MemoryBackend {
 public:
  std::vector<Console> seen;
  std::uint16_t ReadKeyWord(const Console& console, bool pasteAccepted) override {
    seen.push_back(console);
    return MemoryBackend::ReadKeyWord(console, pasteAccepted);
  }
};

// Forty lines, some in colour, shown from line 5 with line 9 current: the
// first row is not the highlighted one and the rows carry their own
// colours, so a faulty restore shows.
struct ReferencePc {
  SnapshotBackend backend;
  Pc pc;
  Scratch scratch;
  LineTable lines;
  ListWindow list;
  Console before;  // the screen just before the command

  ReferencePc() {
    pc.backend = &backend;
    for (int i = 1; i <= 40; ++i) {
      std::string text = "Line " + std::to_string(i);
      if (i % 4 == 0) text = "`0C" + text + " `1Ein colour";
      lines.slots.emplace_back(text);
    }
    lines.LineCount = 40;
    list.TopLine = 5;
    list.BottomLine = 27;
    list.CurrentLine = 9;
    list.CursorRow = 5;
    DrawFirstScreen(pc, lines, "LANG.TXT");
    RepaintList(pc, list, lines, scratch);
    before = pc.console;
  }
  ReferencePc(const ReferencePc&) = delete;
  ReferencePc& operator=(const ReferencePc&) = delete;
};

// List row r (1..23) is screen row r + 1.
inline std::string ListRowText(const Console& c, int row) { return ConsoleRowText(c, row + 1); }

inline std::string Padded(std::string_view text) {
  std::string row(text);
  row.resize(kScreenColumns, ' ');
  return row;
}

inline bool ListWindowActive(const Console& c) {
  return c.windowLeft == 1 && c.windowTop == 2 && c.windowRight == kScreenColumns &&
         c.windowBottom == 24;
}

// Screen rows 1 and 25 as they were.
inline void ExpectFrameUntouched(const Console& now, const Console& before) {
  for (int row : {1, kScreenRows}) {
    for (int x = 1; x <= kScreenColumns; ++x) {
      if (!(ConsoleCell(now, x, row) == ConsoleCell(before, x, row))) {
        ADD_FAILURE() << "screen row " << row << " changed at column " << x;
        return;
      }
    }
  }
}

}  // namespace nimbrel::test
