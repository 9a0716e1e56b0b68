// A line table made from texts and a screen row read back as text: what
// every test of the list and the commands on it starts from and checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "state/line_table.h"

namespace nimbrel::test {

inline LineTable MakeLines(const std::vector<std::string>& texts) {
  LineTable lines;
  for (const std::string& t : texts) lines.slots.emplace_back(t);
  lines.LineCount = static_cast<std::int16_t>(lines.slots.size());
  return lines;
}

// A screen row's text (absolute row) with trailing blanks removed.
inline std::string ScreenRow(const Console& c, int screenRow) {
  std::string text = ConsoleRowText(c, screenRow);
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace nimbrel::test
