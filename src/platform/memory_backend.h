// A backend for tests: keys and pastes come from a script, tones and pauses are
// recorded, nothing is shown. When the script runs out, a read throws
// ScriptExhausted, which ends whatever the test was running.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/keys.h"

namespace nimbrel {

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("key script exhausted") {}
};

struct RecordedTone {
  int hertz;
  int milliseconds;
  friend bool operator==(const RecordedTone&, const RecordedTone&) = default;
};

// A scripted key: a key word, or one character of a paste.
struct ScriptedKey {
  std::uint16_t word;
  bool pasted = false;
  std::uint32_t paste = 0;  // which paste, numbered from 1
};

class MemoryBackend : public Backend {
 public:
  std::deque<ScriptedKey> keys;
  std::vector<RecordedTone> tones;
  std::vector<int> pauses;
  int keyReads = 0;
  int presents = 0;  // calls of Present
  // What the test wants done at each Present, e.g. to look at the files.
  std::function<void()> onPresent;

  // Scripts a key word.
  MemoryBackend& Key(std::uint16_t word) {
    keys.push_back({word});
    return *this;
  }
  // Scripts an extended key by scan code.
  MemoryBackend& Extended(std::uint8_t scan) { return Key(static_cast<std::uint16_t>(scan << 8)); }
  // Scripts each byte of text as a typed character (0 bytes become NUL keys).
  MemoryBackend& Type(std::string_view text) {
    for (char ch : text) Key(static_cast<std::uint8_t>(ch));
    return *this;
  }
  // Scripts a paste of CP437 text, as the terminal's decoder delivers it:
  // its control characters are still in it, and the read drops them.
  MemoryBackend& Paste(std::string_view cp437) {
    ++pastesScripted_;
    for (char ch : cp437) keys.push_back({static_cast<std::uint8_t>(ch), true, pastesScripted_});
    return *this;
  }

  std::uint16_t ReadKeyWord(const Console&, bool pasteAccepted) override {
    for (;;) {
      if (keys.empty()) throw ScriptExhausted();
      const ScriptedKey key = keys.front();
      keys.pop_front();
      if (!key.pasted || (pasteAccepted && IsPastedCharacter(KeyChar(key.word)))) {
        ++keyReads;
        lastKeyPaste_ = key.paste;
        return key.word;
      }
    }
  }
  std::uint32_t PasteOfLastKey() const override { return lastKeyPaste_; }
  void Tone(const Console&, int hertz, int milliseconds) override {
    tones.push_back({hertz, milliseconds});
  }
  void Pause(const Console&, int milliseconds) override { pauses.push_back(milliseconds); }
  void Present(const Console&) override {
    ++presents;
    if (onPresent) onPresent();
  }

 private:
  std::uint32_t pastesScripted_ = 0;
  std::uint32_t lastKeyPaste_ = 0;
};

}  // namespace nimbrel
