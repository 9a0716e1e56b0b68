// The table of loaded lines. It owns every line from loading to shut-down;
// commands overwrite lines in place and never add, remove or reorder them.
// Line indices are 1-based, as the program speaks of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/short_string.h"

namespace nimbrel {

inline constexpr int kMaxLines = 2000;
inline constexpr std::size_t kMaxLineLength = Text::kCapacity;

// One line of the table. A loaded line is a piece of the text as read (the
// table keeps that text) until it is first written; then it has its own
// buffer of 255 characters and their length, which any edit works on.
// Lines that are never edited cost their own length, not a whole buffer: a
// full table of buffers was half a megabyte of fresh pages at every start.
class Line {
 public:
  Line() = default;
  // A line with its own buffer holding text (cut to 255 characters).
  Line(std::string_view text) : own_(std::make_unique<Text>(text)) {}  // NOLINT: implicit by design
  Line(const Line& other) { *this = other; }
  Line& operator=(const Line& other) {
    if (this == &other) return *this;
    piece_ = other.piece_;
    own_ = other.own_ ? std::make_unique<Text>(*other.own_) : nullptr;
    return *this;
  }
  Line(Line&&) noexcept = default;
  Line& operator=(Line&&) noexcept = default;

  // A line that shows text in place, without a buffer of its own: the text
  // must outlive the line and be at most 255 characters.
  static Line PieceOf(std::string_view text) {
    Line line;
    line.piece_ = text;
    return line;
  }

  std::string_view View() const { return own_ ? own_->View() : piece_; }
  std::size_t Length() const { return View().size(); }
  bool Empty() const { return View().empty(); }
  std::string ToString() const { return std::string(View()); }
  // The line's own buffer, made from its text the first time it is asked for.
  Text& Own() {
    if (!own_) own_ = std::make_unique<Text>(piece_);
    return *own_;
  }
  // Whether the line's text lies in text (a piece of it, not a buffer).
  bool IsPieceOf(std::string_view text) const {
    return !own_ && piece_.data() >= text.data() &&
           piece_.data() + piece_.size() <= text.data() + text.size();
  }

  friend bool operator==(const Line& a, const Line& b) { return a.View() == b.View(); }

 private:
  friend struct LineTable;
  std::string_view piece_;
  std::unique_ptr<Text> own_;
};

struct LineTable {
  std::vector<Line> slots;  // line i in slots[i - 1]
  std::int16_t LineCount = 0;
  // The text as loaded; the lines not yet written are pieces of it.
  std::string loaded;

  LineTable() = default;
  // A copy's pieces lie in its own copy of the loaded text; a move keeps
  // them where they are, but a short text may move with the string itself.
  LineTable(const LineTable& other) { *this = other; }
  LineTable& operator=(const LineTable& other) {
    if (this == &other) return *this;
    loaded = other.loaded;
    slots = other.slots;
    LineCount = other.LineCount;
    Rebase(other.loaded);
    return *this;
  }
  LineTable(LineTable&& other) noexcept { *this = std::move(other); }
  LineTable& operator=(LineTable&& other) noexcept {
    if (this == &other) return *this;
    const std::string_view before = other.loaded;
    loaded = std::move(other.loaded);
    slots = std::move(other.slots);
    LineCount = other.LineCount;
    Rebase(before);
    other.loaded.clear();
    other.slots.clear();
    other.LineCount = 0;
    return *this;
  }

  Line& At(int index) { return slots[static_cast<std::size_t>(index - 1)]; }
  const Line& At(int index) const { return slots[static_cast<std::size_t>(index - 1)]; }

 private:
  // Points the pieces that lay in before (the loaded text's old place) at
  // the same bytes of loaded.
  void Rebase(std::string_view before) {
    if (before.data() == loaded.data()) return;
    for (Line& line : slots) {
      if (!line.IsPieceOf(before)) continue;
      const auto offset = static_cast<std::size_t>(line.piece_.data() - before.data());
      line.piece_ = std::string_view(loaded).substr(offset, line.piece_.size());
    }
  }
};

}  // namespace nimbrel
