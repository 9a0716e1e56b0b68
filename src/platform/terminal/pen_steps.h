// The pen's changes as the frame writer asks for them, each worked out by
// PenTable once and then kept: a frame weighs far more ways of writing a
// row than it sends, and most ask the pen for the same few changes over
// and over. The pen is one number here (Code), so a change is found by
// where the pen was and what was asked.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/terminal/byte_count.h"
#include "platform/terminal/pens.h"

namespace nimbrel {

class PenSteps {
 public:
  explicit PenSteps(const PenTable& pens) : pens_(pens) {}

  // The pen and the attribute whose look it gives a blank, as one number.
  // Colours are -1 or the ANSI colours a PenTable uses (0..15).
  static std::uint32_t Code(const SentPen& sent);
  static SentPen FromCode(std::uint32_t code);
  static std::uint8_t BlankAttr(std::uint32_t code) { return static_cast<std::uint8_t>(code); }
  static bool Known(std::uint32_t code) { return (code & kKnown) != 0; }

  // PenTable::Set on the pen as a number: appends to a std::string, or
  // counts into a ByteCount.
  template <class Out>
  void Set(std::uint32_t& code, std::uint8_t attr, bool blank, Out& out) const {
    const Step& step = Find(code, attr, blank);
    if constexpr (std::is_same_v<Out, ByteCount>) {
      out.bytes += step.length;
    } else if (step.kept) {
      out.append(step.bytes, step.length);
    } else {
      SentPen sent = FromCode(code);
      pens_.Set(sent, attr, blank, out);
    }
    code = step.after;
  }

  // The same change, its bytes put at end (which has room for
  // kLongestKept more) and end moved behind them; false, and nothing
  // done, where the change is too long to be kept.
  bool SetInto(std::uint32_t& code, std::uint8_t attr, bool blank, char*& end) const {
    const Step& step = Find(code, attr, blank);
    if (!step.kept) return false;
    std::memcpy(end, step.bytes, sizeof step.bytes);
    end += step.length;
    code = step.after;
    return true;
  }
  static constexpr std::size_t kLongestKept = 15;

  // The bytes of that change.
  std::size_t Length(std::uint32_t code, std::uint8_t attr, bool blank) const {
    return Find(code, attr, blank).length;
  }
  // Whether that change sends nothing and leaves the pen drawing as it
  // did (only the attribute it gives a blank may change, in code).
  bool Quiet(std::uint32_t& code, std::uint8_t attr, bool blank) const {
    const Step& step = Find(code, attr, blank);
    if (step.length != 0 || ((step.after ^ code) & ~std::uint32_t{0xFF}) != 0) return false;
    code = step.after;
    return true;
  }

 private:
  static constexpr std::uint32_t kKnown = 1u << 8;
  // 32 bytes: the bytes of most changes fit.
  struct Step {
    std::uint64_t key = ~std::uint64_t{0};  // none
    std::uint32_t after = 0;
    std::uint32_t length = 0;
    bool kept = false;  // the bytes are here (else too long to keep)
    char bytes[kLongestKept];
  };

  const Step& Find(std::uint32_t code, std::uint8_t attr, bool blank) const {
    const std::uint64_t key =
        code | std::uint64_t{attr} << 32 | std::uint64_t{blank ? 1u : 0u} << 40;
    Step& step = steps_[static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> kHashShift)];
    if (step.key != key) Learn(step, key, code, attr, blank);
    return step;
  }
  void Learn(Step& step, std::uint64_t key, std::uint32_t code, std::uint8_t attr,
             bool blank) const;

  const PenTable& pens_;
  // Filled as the changes are asked for; a change that meets another's
  // place takes it. A session of pages asks for a few hundred.
  static constexpr std::size_t kSteps = 512;
  static constexpr int kHashShift = 64 - std::countr_zero(kSteps);
  mutable std::array<Step, kSteps> steps_{};
};

}  // namespace nimbrel
