// Bytes from a terminal -> PC BIOS key words (scan code << 8 | character).
//
// The decoder is fed bytes as they arrive and told when no further byte
// came in time (Timeout, after 100 ms of quiet): that is what
// tells a lone Esc from the start of an escape sequence. It knows the forms
// xterm (normal and application cursor keys, its ";modifier" forms), rxvt
// and the Linux console send, Alt+key as Esc then the key, and UTF-8 typed
// characters, which become their CP437 byte. Anything it does not know, an
// unknown sequence, invalid UTF-8, a character with no CP437 form, is
// dropped whole, and the byte that showed it to be wrong starts afresh, so
// no key is invented and no following key is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace nimbrel {

inline constexpr int kEscapeTimeoutMs = 100;

// One step of decoding the front of a byte sequence.
struct KeyDecodeStep {
  enum Kind { kIncomplete, kKey, kDrop } kind;
  std::uint16_t word;    // the key word, for kKey
  std::size_t consumed;  // bytes taken from the front, for kKey and kDrop
};

// Decodes the key at the front of bytes (not empty). With final set, no
// more bytes will follow in time, so nothing is incomplete.
KeyDecodeStep DecodeKeyStep(std::string_view bytes, bool final);

class KeyDecoder {
 public:
  void Feed(std::uint8_t byte);
  void Feed(std::string_view bytes);
  // No byte came within kEscapeTimeoutMs: what is held is taken as it is.
  void Timeout();
  // Bytes held that may yet become part of a longer key.
  bool Holding() const { return !held_.empty(); }
  bool HasKey() const { return !keys_.empty(); }
  std::uint16_t TakeKey();

 private:
  void Drain(bool final);

  std::string held_;
  std::deque<std::uint16_t> keys_;
};

}  // namespace nimbrel
