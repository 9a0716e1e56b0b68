// Tests on eight bytes of text at once, for the loops that look through
// every row drawn for a few characters: in a checked build every byte read
// one by one is tested, and every turn of a loop counted.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace nimbrel {

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101;

// Eight bytes from p, as they lie in memory.
inline std::uint64_t EightBytes(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof(word));
  return word;
}

// The high bit of each of the eight bytes that is ch, and of no other.
constexpr std::uint64_t EightBytesEqual(std::uint64_t word, std::uint8_t ch) {
  constexpr std::uint64_t kLowBits = kEveryByte * 0x7F;
  const std::uint64_t x = word ^ (kEveryByte * ch);
  // A byte's high bit ends up set exactly when any of its bits was.
  return ~(((x & kLowBits) + kLowBits) | x | kLowBits);
}

// Of the bytes a non-zero mask from EightBytesEqual marks, the place of the
// first in memory (0 to 7).
constexpr int FirstMarkedByte(std::uint64_t marked) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::countr_zero(marked) / 8;
  } else {
    return std::countl_zero(marked) / 8;
  }
}

constexpr int MarkedBytes(std::uint64_t marked) { return std::popcount(marked); }

}  // namespace nimbrel
