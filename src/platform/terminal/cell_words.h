// Four cells of a row as one 64-bit word, so that rows are compared four
// cells at a time: which of the four differ, which are blanks. Each cell
// is a 16-bit lane of the word, its character in the lane's low byte; a
// set of the four is a number of 4 bits, bit k for cell k.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/console.h"

namespace nimbrel {

inline constexpr int kCellsPerWord = 4;
static_assert(sizeof(Cell) == 2 && kScreenColumns % kCellsPerWord == 0);

inline std::uint64_t CellWord(const Cell* cells) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, cells, sizeof word);
  } else {
    for (int k = 0; k < kCellsPerWord; ++k) {
      word |= std::uint64_t{static_cast<std::uint16_t>(cells[k].ch | cells[k].attr << 8)} << 16 * k;
    }
  }
  return word;
}

// A word of four copies of one cell.
inline std::uint64_t CellWord(const Cell& cell) {
  return std::uint64_t{static_cast<std::uint16_t>(cell.ch | cell.attr << 8)} * 0x0001000100010001u;
}

// Sets of the four cells are kept first as bit 8 of each lane ("lanes"),
// then gathered into 4 bits.
namespace cell_words {

constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFu;
constexpr std::uint64_t kLaneBits = 0x0100010001000100u;

// The lanes that are not 0. No sum carries into the next lane: each is
// at most 0xFF + 0xFF.
inline std::uint64_t NonZeroLanes(std::uint64_t word) {
  return (((word | word >> 8) & kLowBytes) + kLowBytes) & kLaneBits;
}

// The lanes that hold a blank: character 32 or 0.
inline std::uint64_t BlankLanes(std::uint64_t word) {
  constexpr std::uint64_t kNotSpace = 0x00DF00DF00DF00DFu;
  return NonZeroLanes(word & kNotSpace) ^ kLaneBits;
}

// Lane k's bit as bit k: one product moves the four bits next to each
// other (bits 45 to 48), and no two of its terms meet.
inline unsigned Gathered(std::uint64_t lanes) {
  return static_cast<unsigned>(((lanes >> 8) * 0x0000200040008001u) >> 45) & 0xF;
}

}  // namespace cell_words

}  // namespace nimbrel
