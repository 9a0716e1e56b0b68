#include "platform/eight_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace nimbrel {
namespace {

// Against the bytes one by one: the mask marks exactly the bytes equal to
// the character, the first of them is found and all of them are counted,
// for every character and bytes of every value around it.
TEST(EightBytes, MarkExactlyTheBytesEqualToACharacter) {
  std::uint32_t seed = 7;
  const auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  for (int ch = 0; ch < 256; ++ch) {
    for (int round = 0; round < 200; ++round) {
      std::array<char, 8> bytes;
      int count = 0;
      int first = -1;
      for (int k = 0; k < 8; ++k) {
        // Often the character itself, or one bit away from it.
        const std::uint8_t pick = next();
        const std::uint8_t b = pick < 64    ? static_cast<std::uint8_t>(ch)
                               : pick < 128 ? static_cast<std::uint8_t>(ch ^ (1 << (pick % 8)))
                                            : next();
        bytes[static_cast<std::size_t>(k)] = static_cast<char>(b);
        if (b == ch) {
          ++count;
          if (first < 0) first = k;
        }
      }
      const std::uint64_t marked =
          EightBytesEqual(EightBytes(bytes.data()), static_cast<std::uint8_t>(ch));
      ASSERT_EQ(MarkedBytes(marked), count) << ch << " round " << round;
      ASSERT_EQ(marked == 0, first < 0) << ch << " round " << round;
      if (first >= 0) {
        ASSERT_EQ(FirstMarkedByte(marked), first) << ch << " round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace nimbrel
