// Bounded byte strings, the program's one string type.
//
// A ShortString<N> holds at most N bytes with their length, like the PC
// strings the language file was designed around: storing or appending more
// than fits keeps the first bytes and drops the rest, silently. Any byte may
// be stored, NUL included; nothing here treats the contents as a C string.
// Positions in this interface are 0-based; the procedures that speak of
// "position 1" translate at their call sites.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace nimbrel {

template <std::size_t Capacity>
class ShortString {
  static_assert(Capacity <= 255, "lengths are one byte");

 public:
  static constexpr std::size_t kCapacity = Capacity;

  ShortString() = default;
  ShortString(std::string_view text) { Assign(text); }  // NOLINT: implicit by design
  // Copies move only the bytes in use: rows are built from copies, and a
  // short line should cost what it holds, not its capacity.
  ShortString(const ShortString& other) { Assign(other.View()); }
  ShortString& operator=(const ShortString& other) {
    if (this != &other) Assign(other.View());
    return *this;
  }

  std::size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  bool Full() const { return length_ == Capacity; }
  const char* Data() const { return bytes_.data(); }
  char* Data() { return bytes_.data(); }
  std::string_view View() const { return {bytes_.data(), length_}; }
  operator std::string_view() const { return View(); }  // NOLINT
  std::string ToString() const { return std::string(View()); }

  // Byte at a 0-based index, as an unsigned value; no bounds check.
  std::uint8_t At(std::size_t index) const { return static_cast<std::uint8_t>(bytes_[index]); }
  char& operator[](std::size_t index) { return bytes_[index]; }
  char operator[](std::size_t index) const { return bytes_[index]; }

  void Clear() { length_ = 0; }

  // Keeps the first Capacity bytes of text.
  void Assign(std::string_view text) {
    length_ = 0;
    Append(text);
  }

  // Appends what still fits of text; the rest is dropped.
  void Append(std::string_view text) {
    std::size_t room = Capacity - length_;
    std::size_t n = text.size() < room ? text.size() : room;
    if (n > 0) {
      // Copied unless the text lies in this string's own bytes (an Assign
      // of a part of itself): under AddressSanitizer a move goes byte by
      // byte, and every row drawn is built from such copies.
      char* to = bytes_.data() + length_;
      const std::less<const char*> before;
      const bool own =
          !before(text.data(), bytes_.data()) && before(text.data(), bytes_.data() + Capacity);
      if (own) {
        std::memmove(to, text.data(), n);
      } else {
        std::memcpy(to, text.data(), n);
      }
    }
    length_ = static_cast<std::uint8_t>(length_ + n);
  }

  void Append(char byte) {
    if (length_ < Capacity) bytes_[length_++] = byte;
  }

  // Shortens to at most n bytes.
  void Truncate(std::size_t n) {
    if (n < length_) length_ = static_cast<std::uint8_t>(n);
  }

  // Inserts a byte before the 0-based index (index == Length() appends).
  // Refused (returns false) when the string is full or index is beyond the end.
  bool Insert(std::size_t index, char byte) {
    if (length_ == Capacity || index > length_) return false;
    std::memmove(bytes_.data() + index + 1, bytes_.data() + index, length_ - index);
    bytes_[index] = byte;
    ++length_;
    return true;
  }

  // Removes up to count bytes from the 0-based index on.
  void Erase(std::size_t index, std::size_t count) {
    if (index >= length_) return;
    if (count > length_ - index) count = length_ - index;
    std::memmove(bytes_.data() + index, bytes_.data() + index + count, length_ - index - count);
    length_ = static_cast<std::uint8_t>(length_ - count);
  }

  friend bool operator==(const ShortString& a, const ShortString& b) {
    return a.View() == b.View();
  }
  friend bool operator==(const ShortString& a, std::string_view b) { return a.View() == b; }

 private:
  std::uint8_t length_ = 0;
  std::array<char, Capacity> bytes_;  // only the first length_ are meaningful
};

// A line of the language file, and every general text the program builds.
using Text = ShortString<255>;

}  // namespace nimbrel
