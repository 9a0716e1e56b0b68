// The MCI code reference chart as constant data: its 242 lines, in order,
// each as it is written, and the lines after which the chart waits for a key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/short_string.h"

namespace nimbrel {

inline constexpr int kMciChartLineCount = 242;

// One chart line: the part passed to WriteColored, then the part written
// plainly, so that its "~" codes and everything else show as typed. A line
// end follows every line.
struct MciChartLine {
  MciChartLine() = default;
  MciChartLine(std::string_view codedPart, std::string_view plainPart);

  Text coded;
  Text plain;
  // The most cells the line can take on its row: the bytes of both parts,
  // or kLeavesItsRow when one of them is a character the console acts on
  // (a bell, a backspace, a line end). Worked out once, so that a page can
  // tell without reading its lines whether each stays on its row.
  std::size_t rowCells = 0;
};

inline constexpr std::size_t kLeavesItsRow = SIZE_MAX;

// Lines 1 to 242, line n at index n - 1.
const std::vector<MciChartLine>& MciChartLines();

// The chart waits for one key after each of these lines (1-based).
inline constexpr std::array<int, 12> kMciChartPauseAfter = {21,  42,  63,  83,  102, 124,
                                                            144, 165, 185, 204, 224, 242};

// A group of codes as the chart lists it.
struct MciChartRow {
  std::string_view code;         // empty for a note
  std::string_view text;         // the description, or the note as written
  std::string_view sample = {};  // the sample column, when not "~" + code
};

enum class MciGroupEnd { kEmptyLine, kSpacesLine, kNone };

struct MciChartGroup {
  std::string_view name;      // after "`0E" and two blanks
  std::string_view color;     // the code that selects the group's colour
  std::string_view trailing;  // blanks after the colour code
  bool hasSample;
  std::span<const MciChartRow> rows;
  MciGroupEnd end;
};

}  // namespace nimbrel
