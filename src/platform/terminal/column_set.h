// A set of a row's columns (0-based, below 80) as bits, so that the runs
// of columns in it are found a word at a time rather than cell by cell.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/console.h"

namespace nimbrel {

struct ColumnSet {
  static_assert(kScreenColumns <= 128);
  std::uint64_t words[2] = {0, 0};

  bool Has(int column) const { return (words[column >> 6] >> (column & 63) & 1) != 0; }
  void Add(int column) { words[column >> 6] |= std::uint64_t{1} << (column & 63); }
  // bits (bit k for column at + k, k < 8), at a multiple of 8.
  void AddEight(int at, unsigned bits) { words[at >> 6] |= std::uint64_t{bits} << (at & 63); }
  // Only the columns below end stay, 0 <= end <= 128.
  void KeepBelow(int end) {
    for (int w = 0; w < 2; ++w) {
      const int keep = end - w * 64;
      if (keep <= 0) {
        words[w] = 0;
      } else if (keep < 64) {
        words[w] &= (std::uint64_t{1} << keep) - 1;
      }
    }
  }
  void AddAll() {
    words[0] = ~std::uint64_t{0};
    words[1] = (std::uint64_t{1} << (kScreenColumns - 64)) - 1;
  }
  // Only the columns from `from` on stay, 0 <= from <= 128.
  void KeepFrom(int from) {
    for (int w = 0; w < 2; ++w) {
      const int drop = from - w * 64;
      if (drop >= 64) {
        words[w] = 0;
      } else if (drop > 0) {
        words[w] &= ~std::uint64_t{0} << drop;
      }
    }
  }
  std::size_t Count() const {
    return static_cast<std::size_t>(std::popcount(words[0]) + std::popcount(words[1]));
  }
  // The first column from `from` on that is in the set (in) or not in it
  // (!in); kScreenColumns where there is none.
  int Next(int from, bool in) const {
    // Both words at once, with no loop: a row is walked run by run with this.
    if (from >= 128) return kScreenColumns;
    const std::uint64_t flip = in ? 0 : ~std::uint64_t{0};
    std::uint64_t high = words[1] ^ flip;
    if (from < 64) {
      const std::uint64_t low = (words[0] ^ flip) & ~std::uint64_t{0} << from;
      if (low != 0) return std::countr_zero(low);
    } else {
      high &= ~std::uint64_t{0} << (from - 64);
    }
    if (high == 0) return kScreenColumns;
    const int column = 64 + std::countr_zero(high);
    return column < kScreenColumns ? column : kScreenColumns;
  }
};

}  // namespace nimbrel
