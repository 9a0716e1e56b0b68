// The pen: what each PC attribute looks like on the terminal, and the
// fewest bytes that change the terminal's pen from what it is to that.
// A blank shows only its background (or, without colours, its reverse),
// so for a blank the rest of the pen stays as it is.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/terminal/cap_table.h"
#include "platform/terminal/terminal_caps.h"

namespace nimbrel {

struct Pen {
  bool known = false;
  int foreground = -1, background = -1;  // -1: the terminal's default
  bool bold = false, blink = false, reverse = false;
  bool SameLook(const Pen& o) const {
    return foreground == o.foreground && background == o.background && bold == o.bold &&
           blink == o.blink && reverse == o.reverse;
  }
};

// The pen the terminal has, and the attribute whose look it gives a blank.
struct SentPen {
  Pen pen;
  std::uint8_t attr = 0x07;
};

class PenTable {
 public:
  PenTable(const TerminalCaps& caps, const CapTable& table);

  const Pen& For(std::uint8_t attr) const { return pens_[attr]; }
  // Blanks of these attributes look alike: the same background (or reverse).
  bool BlanksAlike(std::uint8_t a, std::uint8_t b) const { return blankLook_[a] == blankLook_[b]; }
  // Appends what makes the pen draw attr (a blank of it, with blank).
  void Set(SentPen& sent, std::uint8_t attr, bool blank, std::string& out) const;
  // The pen after sgr0 (resetAttributes).
  static Pen Reset() {
    Pen pen;
    pen.known = true;
    return pen;
  }

 private:
  void SetAttributes(Pen& pen, const Pen& want, std::string& out) const;
  void SetColors(Pen& pen, const Pen& want, std::string& out) const;

  const TerminalCaps& caps_;
  const CapTable& table_;
  std::array<Pen, 256> pens_{};
  std::array<std::uint16_t, 256> blankLook_{};
};

}  // namespace nimbrel
