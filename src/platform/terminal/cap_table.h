// The parameterised capabilities the frame writer sends, expanded once:
// the cursor moves by what each is made of, the colours as a table of the
// sixteen the console uses. Built from a terminal's capabilities and never
// changed after, so the writer may weigh and send moves as often as it
// likes without tiparm and its printf. The region and its scrolls, sent
// once in a while, are expanded by terminfo each time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal/terminal_caps.h"

namespace nimbrel {

enum Expansion {
  kCup,    // row a, column b
  kHpa,    // column a
  kVpa,    // row a
  kCuf,    // a columns right
  kCsr,    // scroll region from row a to row b
  kIndn,   // scroll up a rows
  kRin,    // scroll down a rows
  kSetaf,  // foreground a, an ANSI colour 0..15
  kSetab,  // background a, an ANSI colour 0..15
};

class CapTable {
 public:
  explicit CapTable(const TerminalCaps& caps);

  // The capability expanded for a (and b), padded; empty where the
  // terminal lacks it (or a colour is not one of the 16).
  std::string Expanded(Expansion which, int a, int b = 0) const;
  void Append(Expansion which, int a, int b, std::string& out) const;
  // Expanded(which, a, b).size(), without expanding a plain move.
  std::size_t Length(Expansion which, int a, int b = 0) const;
  // Length(kCup, row, b) for b = 0..count-1, each cut to at most longest:
  // a row of cursor addresses weighed at once.
  void CupLengths(int row, int count, std::size_t longest, std::uint8_t* lengths) const;
  // The SGR for ANSI colour 0..15 as foreground or background. Each is
  // expanded the first time it is asked for: a screen uses a few of the
  // 32, and a terminal whose colours are not plain text around the number
  // (xterm's are not) has each one worked out by terminfo.
  const std::string& Color(Expansion which, int color) const {
    const int index = (which == kSetaf ? 0 : 16) + (color & 15);
    if ((colorsMade_ >> index & 1u) == 0) MakeColor(index);
    return colors_[static_cast<std::size_t>(index)];
  }

 private:
  // A move that is plain text around its numbers ("ESC [ %i%p1%d ; %p2%d
  // H"), as nearly every terminal's are.
  struct Form {
    bool plain = false;
    int offset = 0;  // added to each value (%i)
    std::string prefix, middle, suffix;
  };
  static bool ReadForm(std::string_view cap, int values, Form& form);
  static Form LearnForm(const std::string& cap, int values, const Padding& padding);
  void MakeColor(int index) const;
  bool ShortHome(Expansion which, int b) const {
    return which == kCup && b == 0 && ecmaCursorAddress_;
  }

  // cup, hpa, vpa, cuf, then csr, indn, rin, as terminfo has them.
  std::array<std::string, 7> raw_;
  std::array<Form, 4> forms_;
  Padding padding_;
  bool ecmaCursorAddress_ = false;
  // setaf and setab as terminfo has them, and whether the colours go out
  // as RGB instead.
  std::array<std::string, 2> colorCaps_;
  bool directColor_ = false;
  // The SGR for each ANSI colour number 0..15 as foreground, then as
  // background, those made so far (bit k for colors_[k]).
  mutable std::array<std::string, 32> colors_;
  mutable std::uint32_t colorsMade_ = 0;
};

}  // namespace nimbrel
