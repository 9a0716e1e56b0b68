// Key words from fuzz input, for the targets that drive the keyboard.
//
// One byte is one typed character, except 0, which makes the byte after it
// the scan code of an extended key: dense for the fuzzer, and every key the
// program knows is two bytes at most. When the input runs out the backend
// goes on with a fixed ending that leaves every command and the program,
// and a check runs before every read.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "fuzz_support.h"
#include "platform/backend.h"
#include "platform/keys.h"
#include "platform/memory_backend.h"

namespace nimbrel::fuzz {

inline std::deque<std::uint16_t> DecodeKeys(std::string_view bytes) {
  std::deque<std::uint16_t> keys;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte != 0) {
      keys.push_back(byte);
    } else if (i + 1 < bytes.size()) {
      keys.push_back(ExtendedKey(static_cast<std::uint8_t>(bytes[++i])));
    }
  }
  return keys;
}

class FuzzKeys : public Backend {
 public:
  std::deque<std::uint16_t> keys;
  // Given once the keys are used up, over and over; empty: the script ends
  // (ScriptExhausted) with the keys.
  std::vector<std::uint16_t> ending;
  // A generous bound on the ending: a program that still wants keys after
  // it has hung.
  int endingLimit = 2000;
  std::function<void(const Console&)> beforeRead;
  std::vector<RecordedTone> tones;
  int pauses = 0;
  int endingKeysRead = 0;
  // The key word the last read gave.
  std::uint16_t lastWord = 0;

  // Fuzzed keys are typed keys: the scripts hold no pastes.
  std::uint16_t ReadKeyWord(const Console& console, bool) override {
    if (beforeRead) beforeRead(console);
    lastWord = NextWord();
    return lastWord;
  }
  void Tone(const Console&, int hertz, int milliseconds) override {
    tones.push_back({hertz, milliseconds});
  }
  void Pause(const Console&, int) override { ++pauses; }

 private:
  std::uint16_t NextWord() {
    if (!keys.empty()) {
      std::uint16_t word = keys.front();
      keys.pop_front();
      return word;
    }
    if (ending.empty()) throw ScriptExhausted();
    FUZZ_CHECK(endingKeysRead < endingLimit, "still reading keys after %d closing keys",
               endingKeysRead);
    return ending[static_cast<std::size_t>(endingKeysRead++) % ending.size()];
  }
};

}  // namespace nimbrel::fuzz
