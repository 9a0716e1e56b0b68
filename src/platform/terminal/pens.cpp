#include "platform/terminal/pens.h"

#include "platform/terminal/attribute_colors.h"

namespace nimbrel {
namespace {

// "ESC [ params m": an SGR, whose parameters may share one sequence.
bool IsSgr(const std::string& s) {
  if (s.size() < 3 || s[0] != '\x1b' || s[1] != '[' || s.back() != 'm') return false;
  for (std::size_t i = 2; i + 1 < s.size(); ++i) {
    if ((s[i] < '0' || s[i] > '9') && s[i] != ';') return false;
  }
  return true;
}

// Two colour changes in one SGR where both are SGRs ("ESC[97;44m" for
// "ESC[97m" and "ESC[44m"), as the standard lets parameters share one.
template <class Out>
void AppendJoined(const std::string& first, const std::string& second, Out& out) {
  if (first.empty() || second.empty() || !IsSgr(first) || !IsSgr(second) || first.size() == 3 ||
      second.size() == 3) {
    out += first;
    out += second;
    return;
  }
  out.append(first.data(), first.size() - 1);
  out.push_back(';');
  out.append(second.data() + 2, second.size() - 2);
}

}  // namespace

PenTable::PenTable(const TerminalCaps& caps, const CapTable& table) : caps_(caps), table_(table) {
  // Direct colour has all 16 colours: bright ones need no bold.
  const int styleColors = caps_.directColor ? 16 : caps_.colors;
  for (int attr = 0; attr < 256; ++attr) {
    const TerminalStyle style = AttributeStyle(static_cast<std::uint8_t>(attr), styleColors);
    Pen& pen = pens_[static_cast<std::size_t>(attr)];
    pen.known = true;
    if (caps_.colors > 0) {
      pen.foreground = style.foreground;
      pen.background = style.background;
      pen.bold = style.bold;
    } else {
      // No colours: a background shows as reverse, a bright foreground as bold.
      pen.reverse = style.background != 0;
      pen.bold = (attr & 0x08) != 0;
    }
    pen.blink = style.blink;
    blankLook_[static_cast<std::size_t>(attr)] =
        static_cast<std::uint16_t>((pen.background + 1) | (pen.reverse ? 0x100 : 0));
  }
  for (std::size_t attr = 0; attr < 256; ++attr) {
    if (blankLook_[attr] != blankLook_[attr & 0xF0]) blankLookByTop_ = false;
  }
}

template <class Out>
void PenTable::Change(SentPen& sent, std::uint8_t attr, bool blank, Out& out) const {
  const Pen& look = For(attr);
  Pen& pen = sent.pen;
  Pen want = look;
  if (blank && pen.known) {
    // The foreground, bold and blink of a blank are not seen: keep them.
    want.foreground = pen.foreground;
    want.bold = pen.bold;
    want.blink = pen.blink;
  }
  SetAttributes(pen, want, out);
  if (caps_.colors > 0) SetColors(pen, want, out);
  sent.attr = blank ? BlankAttr(sent.attr, attr) : attr;
}

template <class Out>
void PenTable::SetAttributes(Pen& pen, const Pen& want, Out& out) const {
  // Terminfo turns attributes off only all at once.
  if (!pen.known || (pen.bold && !want.bold) || (pen.blink && !want.blink) ||
      (pen.reverse && !want.reverse)) {
    out += caps_.resetAttributes;
    pen = Reset();
  }
  if (want.bold && !pen.bold) out += caps_.bold;
  if (want.blink && !pen.blink) out += caps_.blink;
  if (want.reverse && !pen.reverse) out += caps_.reverse;
  pen.bold = want.bold;
  pen.blink = want.blink;
  pen.reverse = want.reverse;
}

template <class Out>
void PenTable::SetColors(Pen& pen, const Pen& want, Out& out) const {
  // Joined as they go out: the pen's changes are worked out once each
  // (PenSteps keeps them), so a table of every pair would mostly go unused.
  static const std::string kNone;
  const std::string* foreground = &kNone;
  const std::string* background = &kNone;
  if (want.foreground >= 0 && want.foreground != pen.foreground) {
    foreground = &table_.Color(kSetaf, want.foreground & 15);
    pen.foreground = want.foreground;
  }
  if (want.background >= 0 && want.background != pen.background) {
    background = &table_.Color(kSetab, want.background & 15);
    pen.background = want.background;
  }
  AppendJoined(*foreground, *background, out);
}

template void PenTable::Change(SentPen&, std::uint8_t, bool, std::string&) const;
template void PenTable::Change(SentPen&, std::uint8_t, bool, ByteCount&) const;

}  // namespace nimbrel
