/*
 * Packs a pen and its blank attribute into one number and back, and fills a cache slot when Find
 * misses. Learn unpacks the number, has PenTable change that copy, and packs the result.
 */
#include "platform/terminal/pen_steps.h"

#include <algorithm>

namespace nimbrel {
namespace {

// A colour of -1..254 as a byte.
std::uint32_t ColorByte(int color) { return static_cast<std::uint32_t>(color + 1) & 0xFF; }
// Undoes the plus one: 0 gives -1, 8 gives 7. The mask drops the higher fields, so callers only
// shift.
int ColorOf(std::uint32_t byte) { return static_cast<int>(byte & 0xFF) - 1; }

}  // namespace

// attr in bits 0..7, known, bold, blink, reverse in bits 8..11, the
// foreground in 12..19 and the background in 20..27, each plus one.
std::uint32_t PenSteps::Code(const SentPen& sent) {
  const Pen& pen = sent.pen;
  return std::uint32_t{sent.attr} | (pen.known ? kKnown : 0) | (pen.bold ? 1u << 9 : 0) |
         (pen.blink ? 1u << 10 : 0) | (pen.reverse ? 1u << 11 : 0) |
         ColorByte(pen.foreground) << 12 | ColorByte(pen.background) << 20;
}

SentPen PenSteps::FromCode(std::uint32_t code) {
  SentPen sent;
  sent.attr = static_cast<std::uint8_t>(code);
  sent.pen.known = (code & kKnown) != 0;
  sent.pen.bold = (code & 1u << 9) != 0;
  sent.pen.blink = (code & 1u << 10) != 0;
  sent.pen.reverse = (code & 1u << 11) != 0;
  sent.pen.foreground = ColorOf(code >> 12);
  sent.pen.background = ColorOf(code >> 20);
  return sent;
}

void PenSteps::Learn(Step& step, std::uint64_t key, std::uint32_t code, std::uint8_t attr,
                     bool blank) const {
  SentPen sent = FromCode(code);
  std::string bytes;
  pens_.Set(sent, attr, blank, bytes);
  // The slot is touched only once Set has returned: if that throws, the old change stays whole.
  step.key = key;
  step.after = Code(sent);
  step.length = static_cast<std::uint32_t>(bytes.size());
  // Past 15 bytes only the length and the resulting pen stay, and PenSteps::Set asks PenTable
  // again.
  step.kept = bytes.size() <= sizeof step.bytes;
  if (step.kept) std::copy(bytes.begin(), bytes.end(), step.bytes);
}

}  // namespace nimbrel
