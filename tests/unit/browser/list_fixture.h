// Shared set-up for the list tests: numbered lines, an emulated PC on the
// memory backend, and readers for list rows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/list_rows.h"
#include "platform/memory_backend.h"
#include "platform/pc.h"
#include "support/list_text.h"

namespace nimbrel::test {

// "Line 1" to "Line n".
inline LineTable NumberedLines(int n) {
  std::vector<std::string> texts;
  for (int i = 1; i <= n; ++i) texts.push_back("Line " + std::to_string(i));
  return MakeLines(texts);
}

inline ListWindow Window(int top, int current) {
  ListWindow list;
  list.TopLine = static_cast<std::int16_t>(top);
  list.BottomLine = static_cast<std::int16_t>(top + kListRows - 1);
  list.CurrentLine = static_cast<std::int16_t>(current);
  list.CursorRow = static_cast<std::uint8_t>(current - top + 1);
  return list;
}

struct ListPc {
  MemoryBackend backend;
  Pc pc;
  Scratch scratch;
  ListPc() { pc.backend = &backend; }
  ListPc(const ListPc&) = delete;
  ListPc& operator=(const ListPc&) = delete;
  Console& console() { return pc.console; }
};

// List row r (1..23) is screen row r + 1.
inline std::string ListRow(const Console& c, int row) { return ScreenRow(c, row + 1); }

inline std::uint8_t ListAttr(const Console& c, int column, int row) {
  return ConsoleCell(c, column, row + 1).attr;
}

// Whether every cell of list row r from column `from` to 80 has attribute a.
inline bool RowTailHasAttr(const Console& c, int row, int from, std::uint8_t a) {
  for (int x = from; x <= kScreenColumns; ++x) {
    if (ListAttr(c, x, row) != a) return false;
  }
  return true;
}

// Fills the whole screen with a glyph in an attribute, so that a test sees
// which cells a drawing touched.
inline void Scribble(Console& c, char glyph = '#', std::uint8_t attr = 0x5A) {
  for (Cell& cell : c.cells) cell = Cell{static_cast<std::uint8_t>(glyph), attr};
}

inline void ExpectState(const ListWindow& list, int top, int bottom, int current, int row) {
  EXPECT_EQ(list.TopLine, top);
  EXPECT_EQ(list.BottomLine, bottom);
  EXPECT_EQ(list.CurrentLine, current);
  EXPECT_EQ(list.CursorRow, row);
}

}  // namespace nimbrel::test
