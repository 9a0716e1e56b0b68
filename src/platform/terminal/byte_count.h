// Bytes counted, not kept: where the frame writer weighs ways of sending
// the same change, it works out each one's length this way and writes out
// only the way it takes. Takes the same calls as the std::string a frame
// is written into, so one procedure serves both.
#pragma once

#include <cstddef>
#include <string>

namespace nimbrel {

struct ByteCount {
  std::size_t bytes = 0;

  std::size_t size() const { return bytes; }
  void push_back(char) { ++bytes; }
  void resize(std::size_t length) { bytes = length; }
  void append(const char*, std::size_t length) { bytes += length; }
  ByteCount& operator+=(const std::string& text) {
    bytes += text.size();
    return *this;
  }
};

}  // namespace nimbrel
