// Rows compared eight cells at a time give what comparing cell by cell
// gives: both the SSE2 compare and the word-at-a-time one used without it.
#include "platform/terminal/cell_words.h"

#include <gtest/gtest.h>

#include <random>

namespace nimbrel {
namespace {

bool Blank(const Cell& cell) { return cell.ch == ' ' || cell.ch == 0; }

TEST(CellWords, EightCellsCompareAsOneByOne) {
  std::mt19937 random(7);
  // Blanks of both kinds, characters one bit away from a space, any byte.
  const std::uint8_t characters[] = {' ', 0, 'a', 0x60, 0xA0, 0x7F, 0xFF, 0xDF};
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (int round = 0; round < 20000; ++round) {
    Cell a[kCellsCompared], b[kCellsCompared];
    unsigned differ = 0, blanks = 0;
    for (int k = 0; k < kCellsCompared; ++k) {
      a[k] = Cell{characters[pick(8)], static_cast<std::uint8_t>(pick(3) == 0 ? pick(256) : 7)};
      b[k] = pick(2) == 0 ? a[k]
                          : Cell{characters[pick(8)],
                                 static_cast<std::uint8_t>(pick(3) == 0 ? pick(256) : 7)};
      if (!(a[k] == b[k])) {
        differ |= 1u << k;
        if (Blank(a[k]) && Blank(b[k])) blanks |= 1u << k;
      }
    }
    const ComparedCells compared = CompareCells(a, b);
    ASSERT_EQ(compared.differ, differ) << "round " << round;
    ASSERT_EQ(compared.blanks, blanks) << "round " << round;
    const cell_words::ComparedWords words = cell_words::CompareWords(a, b);
    ASSERT_EQ(words.differ, differ) << "round " << round;
    ASSERT_EQ(words.blanks, blanks) << "round " << round;
  }
}

}  // namespace
}  // namespace nimbrel
