// Rows compared several cells at a time: which of eight cells differ, and
// which of those are blanks in both rows (the only cells that may differ
// and still look alike). A set of the eight is a number of 8 bits, bit k
// for cell k. With SSE2 the eight are one 128-bit compare; elsewhere two
// 64-bit words of four cells, each cell a 16-bit lane, its character in
// the lane's low byte.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/console.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nimbrel {

inline constexpr int kCellsCompared = 8;
static_assert(sizeof(Cell) == 2 && kScreenColumns % kCellsCompared == 0);

// Four cells as a word, a lane each.
inline std::uint64_t CellWord(const Cell* cells) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, cells, sizeof word);
  } else {
    for (int k = 0; k < 4; ++k) {
      word |= std::uint64_t{static_cast<std::uint16_t>(cells[k].ch | cells[k].attr << 8)} << 16 * k;
    }
  }
  return word;
}

// A word of four copies of one cell.
inline std::uint64_t CellWord(const Cell& cell) {
  return std::uint64_t{static_cast<std::uint16_t>(cell.ch | cell.attr << 8)} * 0x0001000100010001u;
}

namespace cell_words {

constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFu;
constexpr std::uint64_t kLaneBits = 0x0100010001000100u;
constexpr std::uint64_t kNotSpace = 0x00DF00DF00DF00DFu;

// Bit 8 of each lane that is not 0. No sum carries into the next lane:
// each is at most 0xFF + 0xFF.
inline std::uint64_t NonZeroLanes(std::uint64_t word) {
  return (((word | word >> 8) & kLowBytes) + kLowBytes) & kLaneBits;
}

// Lane k's bit as bit k: one product moves the four bits next to each
// other (bits 45 to 48), and no two of its terms meet.
inline unsigned Gathered(std::uint64_t lanes) {
  return static_cast<unsigned>(((lanes >> 8) * 0x0000200040008001u) >> 45) & 0xF;
}

// CompareCells without SSE2.
struct ComparedWords {
  unsigned differ, blanks;
};
inline ComparedWords CompareWords(const Cell* a, const Cell* b) {
  ComparedWords compared{0, 0};
  for (int half = 0; half < 2; ++half) {
    const std::uint64_t x = CellWord(a + 4 * half), y = CellWord(b + 4 * half);
    if (x == y) continue;
    const std::uint64_t differ = NonZeroLanes(x ^ y);
    // Where both are blanks (character 32 or 0), so are their characters
    // ORed together.
    const std::uint64_t blanks = differ & (NonZeroLanes((x | y) & kNotSpace) ^ kLaneBits);
    compared.differ |= Gathered(differ) << 4 * half;
    compared.blanks |= Gathered(blanks) << 4 * half;
  }
  return compared;
}

}  // namespace cell_words

struct ComparedCells {
  unsigned differ;  // the cells that differ
  unsigned blanks;  // of those, the ones that are blanks on both sides
  // Where there are such blanks, those of them whose attributes have the
  // same top four bits (background and blink).
  unsigned sameTops;
};

// Eight cells from a against eight from b.
inline ComparedCells CompareCells(const Cell* a, const Cell* b) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i same = _mm_cmpeq_epi16(x, y);
  const unsigned differ =
      ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(same, same))) & 0xFF;
  if (differ == 0) return {0, 0, 0};
  // Where both are blanks (character 32 or 0), so are their characters
  // ORed together.
  const __m128i characters = _mm_and_si128(_mm_or_si128(x, y), _mm_set1_epi16(0x00DF));
  const __m128i blank = _mm_cmpeq_epi16(characters, _mm_setzero_si128());
  const unsigned blanks =
      differ & static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(blank, blank)));
  if (blanks == 0) return {differ, 0, 0};
  const __m128i tops =
      _mm_and_si128(_mm_xor_si128(x, y), _mm_set1_epi16(static_cast<short>(0xF000)));
  const __m128i sameTop = _mm_cmpeq_epi16(tops, _mm_setzero_si128());
  return {differ, blanks,
          blanks & static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(sameTop, sameTop)))};
#else
  const cell_words::ComparedWords compared = cell_words::CompareWords(a, b);
  unsigned sameTops = 0;
  for (unsigned blanks = compared.blanks; blanks != 0; blanks &= blanks - 1) {
    const int k = std::countr_zero(blanks);
    if (((a[k].attr ^ b[k].attr) & 0xF0) == 0) sameTops |= 1u << k;
  }
  return {compared.differ, compared.blanks, sameTops};
#endif
}

}  // namespace nimbrel
