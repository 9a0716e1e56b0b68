// The table of loaded lines. It owns every line from loading to shut-down;
// commands overwrite lines in place and never add, remove or reorder them.
// Line indices are 1-based, as the program speaks of them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/short_string.h"

namespace nimbrel {

inline constexpr int kMaxLines = 2000;
inline constexpr std::size_t kMaxLineLength = Text::kCapacity;

using Line = Text;

struct LineTable {
  std::vector<Line> slots;  // line i in slots[i - 1]
  std::int16_t LineCount = 0;

  Line& At(int index) { return slots[static_cast<std::size_t>(index - 1)]; }
  const Line& At(int index) const { return slots[static_cast<std::size_t>(index - 1)]; }
};

}  // namespace nimbrel
