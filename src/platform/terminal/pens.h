// The pen: what each PC attribute looks like on the terminal, and the
// fewest bytes that change the terminal's pen from what it is to that.
// A blank shows only its background (or, without colours, its reverse),
// so for a blank the rest of the pen stays as it is.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/terminal/byte_count.h"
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
  // Whether a blank's look depends on nothing but its attribute's top
  // four bits (background and blink), as on every terminal with colours.
  bool BlankLookByTop() const { return blankLookByTop_; }
  // What a blank of attr shows: blanks with the same look look alike.
  std::uint16_t BlankLook(std::uint8_t attr) const { return blankLook_[attr]; }
  // Appends what makes the pen draw attr (a blank of it, with blank), to
  // a std::string or a ByteCount. Most cells go out in the pen already
  // set: that test is inline, as the frame writer asks it for every cell
  // it writes or weighs.
  template <class Out>
  void Set(SentPen& sent, std::uint8_t attr, bool blank, Out& out) const {
    const Pen& look = pens_[attr];
    const Pen& pen = sent.pen;
    if (pen.known && blank && look.background == pen.background && look.reverse == pen.reverse) {
      sent.attr = BlankAttr(sent.attr, attr);
      return;
    }
    if (pen.known && !blank && look.SameLook(pen)) {
      sent.attr = attr;
      return;
    }
    Change(sent, attr, blank, out);
  }
  // The pen after sgr0 (resetAttributes).
  static Pen Reset() {
    Pen pen;
    pen.known = true;
    return pen;
  }

 private:
  static std::uint8_t BlankAttr(std::uint8_t penAttr, std::uint8_t attr) {
    return static_cast<std::uint8_t>((penAttr & 0x8F) | (attr & 0x70));
  }
  template <class Out>
  void Change(SentPen& sent, std::uint8_t attr, bool blank, Out& out) const;
  template <class Out>
  void SetAttributes(Pen& pen, const Pen& want, Out& out) const;
  template <class Out>
  void SetColors(Pen& pen, const Pen& want, Out& out) const;

  const TerminalCaps& caps_;
  const CapTable& table_;
  std::array<Pen, 256> pens_{};
  std::array<std::uint16_t, 256> blankLook_{};
  bool blankLookByTop_ = true;
};

}  // namespace nimbrel
