// Bytes from a terminal -> PC BIOS key words (scan code << 8 | character).
//
// The decoder is fed bytes as they arrive and told when no further byte
// came in time (Timeout, after QuietLimitMs of quiet): that is what tells a
// lone Esc from the start of an escape sequence. It knows the forms
// xterm (normal and application cursor keys, its ";modifier" forms), rxvt
// and the Linux console send, Alt+key as Esc then the key, and UTF-8 typed
// characters, which become their CP437 byte. Anything it does not know, an
// unknown sequence, invalid UTF-8, a character with no CP437 form, is
// dropped whole, and the byte that showed it to be wrong starts afresh, so
// no key is invented and no following key is lost.
//
// A bracketed paste (ESC [ 200 ~ text ESC [ 201 ~) gives its characters as
// pasted keys, whatever they would mean typed: only its printable
// characters, as their CP437 byte, and never a command key. It may come in
// any number of reads and be of any length; nothing of it is held but a
// possible start of its end marker or of a UTF-8 character.
//
// The terminal's answers to the colour query sent at its set-up are never
// keys: its capability and status strings (ESC P 1 + r ... ESC \ for
// XTGETTCAP, ESC P 1 $ r ... ESC \ for DECRQSS, with 0 for "not known")
// and its primary device attributes (ESC [ ? ... c) are taken whole, in
// whatever reads they come and between whatever keys, and given apart from
// the keys (TakeAnswer). They are told by their form alone, so one that
// comes late is taken all the same. An answer cut short is held no longer
// than the Esc delay and then dropped; only its first two bytes alone,
// ESC P, are Alt+P.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace nimbrel {

// The Esc delay: how long a lone Esc waits for the rest of a sequence.
inline constexpr int kEscapeTimeoutMs = 100;
// How long a paste may fall silent before its end marker; after that it is
// taken as ended, so a terminal that lost the marker cannot swallow every
// later key.
inline constexpr int kPasteTimeoutMs = 1000;

// One step of decoding the front of a byte sequence.
struct KeyDecodeStep {
  enum Kind { kIncomplete, kKey, kDrop, kPasteStart, kPasteEnd, kAnswer } kind;
  std::uint16_t word;    // the key word, for kKey
  std::size_t consumed;  // bytes taken from the front, all but for kIncomplete
};

// Decodes the key at the front of bytes (not empty). With final set, no
// more bytes will follow in time, so nothing is incomplete.
KeyDecodeStep DecodeKeyStep(std::string_view bytes, bool final);
// The same inside a paste: a character to type (kKey), the end marker
// (kPasteEnd), or a byte or character that is not typed (kDrop).
KeyDecodeStep DecodePastedStep(std::string_view bytes, bool final);

// An answer of the terminal, as the decoder took it (AnswerFrom).
struct TerminalAnswer {
  enum Kind {
    kCapability,  // XTGETTCAP: ESC P Ps + r Pt ESC \ (Pt: hexadecimal names, "=" and values)
    kStatus,      // DECRQSS: ESC P Ps $ r Pt ESC \ (Pt: the setting as it would be sent)
    kAttributes,  // primary device attributes: ESC [ ? Pt c
  } kind;
  bool known;        // Ps is 1: the terminal knew what was asked (always, for kAttributes)
  std::string text;  // Pt
};

// The answer a kAnswer step took (the bytes it consumed).
TerminalAnswer AnswerFrom(std::string_view sequence);

// A decoded key and where it came from. kPasteStart marks the start of a
// paste (word 0); its characters follow as kPasted.
struct DecodedKey {
  enum Source { kTyped, kPasted, kPasteStart } source;
  std::uint16_t word;
};

class KeyDecoder {
 public:
  void Feed(std::uint8_t byte);
  void Feed(std::string_view bytes);
  // How long to wait for the next byte before Timeout is due: the Esc delay
  // while part of a key is held, the paste's limit while a paste is open,
  // -1 when nothing waits.
  int QuietLimitMs() const;
  // No byte came within QuietLimitMs: what is held is taken as it is, and
  // an open paste ends.
  void Timeout();
  // Bytes held that may yet become part of a longer key.
  bool Holding() const { return !held_.empty(); }
  // Inside a bracketed paste: its start marker came, its end not yet.
  bool InPaste() const { return inPaste_; }
  bool HasKey() const { return !keys_.empty(); }
  // A typed key waits among the keys (not only the characters of a paste).
  bool HasTypedKey() const;
  DecodedKey TakeKey();
  bool HasAnswer() const { return !answers_.empty(); }
  TerminalAnswer TakeAnswer();

 private:
  void Drain(bool final);

  std::string held_;
  bool inPaste_ = false;
  std::deque<DecodedKey> keys_;
  std::deque<TerminalAnswer> answers_;
};

}  // namespace nimbrel
