// A backend for tests: keys come from a script, tones and pauses are
// recorded, nothing is shown. When the script runs out, a read throws
// ScriptExhausted, which ends whatever the test was running.
#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/backend.h"

namespace nimbrel {

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("key script exhausted") {}
};

struct RecordedTone {
  int hertz;
  int milliseconds;
  friend bool operator==(const RecordedTone&, const RecordedTone&) = default;
};

class MemoryBackend : public Backend {
 public:
  std::deque<std::uint16_t> keys;
  std::vector<RecordedTone> tones;
  std::vector<int> pauses;
  int keyReads = 0;

  // Scripts a key word.
  MemoryBackend& Key(std::uint16_t word) {
    keys.push_back(word);
    return *this;
  }
  // Scripts an extended key by scan code.
  MemoryBackend& Extended(std::uint8_t scan) { return Key(static_cast<std::uint16_t>(scan << 8)); }
  // Scripts each byte of text as a typed character (0 bytes become NUL keys).
  MemoryBackend& Type(std::string_view text) {
    for (char ch : text) keys.push_back(static_cast<std::uint8_t>(ch));
    return *this;
  }

  std::uint16_t ReadKeyWord(const Console&) override {
    if (keys.empty()) throw ScriptExhausted();
    ++keyReads;
    std::uint16_t word = keys.front();
    keys.pop_front();
    return word;
  }
  void Tone(const Console&, int hertz, int milliseconds) override {
    tones.push_back({hertz, milliseconds});
  }
  void Pause(const Console&, int milliseconds) override { pauses.push_back(milliseconds); }
};

}  // namespace nimbrel
