// Shared set-up for the list tests: a line table built from texts, an
// emulated PC on the memory backend, and readers for list rows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/list_window.h"
#include "platform/memory_backend.h"
#include "platform/pc.h"

namespace nimbrel::test {

inline LineTable MakeLines(const std::vector<std::string>& texts) {
  LineTable lines;
  for (const std::string& t : texts) lines.slots.emplace_back(t);
  lines.LineCount = static_cast<std::int16_t>(lines.slots.size());
  return lines;
}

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

// A screen row's text with trailing blanks removed.
inline std::string ScreenRow(const Console& c, int screenRow) {
  std::string text = ConsoleRowText(c, screenRow);
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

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
