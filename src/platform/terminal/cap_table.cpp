/*
 * Turns terminal capabilities into the bytes for cursor moves, scrolls and colours, and works out
 * their lengths. The constructor splits each of the four cursor moves into text and number slots
 * where it can; a move that resists is expanded by terminfo at each use. Append is the one place
 * that chooses a move's bytes, and Length and CupLengths follow its choices, so a change to one
 * must be made in all three. Colours take their own path, filling a mutable table on demand.
 */
#include "platform/terminal/cap_table.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/terminal/cap_expand.h"

namespace nimbrel {
namespace {

// The cursor address of ECMA-48 terminals (xterm and its kin), as terminfo
// writes it.
constexpr std::string_view kEcmaCursorAddress = "\x1b[%i%p1%d;%p2%dH";

// The PC colours as RGB, by ANSI colour number: ANSI 3 (yellow) is PC
// brown, ANSI 11 PC yellow.
constexpr std::uint32_t kAnsiRgb[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA,
                                        0x00AAAA, 0xAAAAAA, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                                        0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

// An empty expansion is a fault and goes back as it is, with no padding worked out for it.
std::string Expand(const std::string& cap, int a, int b, const Padding& padding) {
  const std::string s = TerminfoExpand(cap, a, b);
  return s.empty() ? s : Padded(s, padding);
}

// Indexes the table unchecked, so color must be 0..15. Colour 3 is 0xAA5500 and ends the prefix
// with "170;85;0m".
std::string DirectColor(const char* prefix, int color) {
  const std::uint32_t rgb = kAnsiRgb[color];
  return prefix + std::to_string(rgb >> 16) + ";" + std::to_string((rgb >> 8) & 0xFF) + ";" +
         std::to_string(rgb & 0xFF) + "m";
}

// Digits come out lowest first and are pushed in reverse; the do loop makes 0 print as "0".
// Negative values print as 0 too, and Digits must count them the same way.
void AppendNumber(std::string& out, int n) {
  char digits[12];
  int length = 0;
  unsigned value = n < 0 ? 0u : static_cast<unsigned>(n);
  do {
    digits[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (length > 0) out.push_back(digits[--length]);
}

std::size_t Digits(int n) {
  std::size_t digits = 1;
  for (unsigned value = n < 0 ? 0u : static_cast<unsigned>(n); value >= 10; value /= 10) ++digits;
  return digits;
}

// The values a move is asked for: rows and columns of a terminal.
bool InRange(int a, int b) { return a >= 0 && b >= 0 && a < 10000 && b < 10000; }

}  // namespace

// Reads a capability that is nothing but text, "%i" and its values printed
// in order ("%p1%d", then "%p2%d"), as nearly every terminal's moves are:
// its form is then plain to see, and terminfo need not be asked.
bool CapTable::ReadForm(std::string_view cap, int values, Form& form) {
  // On failure the form may keep half-read text, so callers must look at plain before using the
  // rest.
  form = Form{};
  int next = 1;  // the value to be printed next
  std::string* text = &form.prefix;
  for (std::size_t i = 0; i < cap.size();) {
    const std::string_view rest = cap.substr(i);
    if (rest.starts_with("$<")) return false;  // padding: learnt the long way
    if (cap[i] != '%') {
      text->push_back(cap[i++]);
    } else if (rest.starts_with("%%")) {
      text->push_back('%');
      i += 2;
    } else if (rest.starts_with("%i") && next == 1) {
      // Taken only ahead of the first value, since the one offset is added to both.
      form.offset = 1;
      i += 2;
    } else if (next <= values && rest.starts_with(next == 1 ? "%p1%d" : "%p2%d")) {
      // Text after the first of two values is the middle; after the last value it is the suffix.
      // "ESC [ %i%p1%d;%p2%dH" gives prefix "ESC [", offset 1, middle ";" and suffix "H".
      text = next == 1 && values == 2 ? &form.middle : &form.suffix;
      ++next;
      i += 5;
    } else {
      return false;
    }
  }
  // A capability that prints fewer values than asked for is not plain either.
  form.plain = next == values + 1;
  return form.plain;
}

CapTable::Form CapTable::LearnForm(const std::string& cap, int values, const Padding& padding) {
  Form form;
  if (cap.empty() || ReadForm(cap, values, form)) return form;
  auto build = [&](const Form& f, int a, int b) {
    std::string s = f.prefix + std::to_string(a + f.offset);
    if (values == 2) s += f.middle + std::to_string(b + f.offset);
    return s + f.suffix;
  };
  // Expands with two values easy to tell apart and looks for them in the result: 12 and 34 as
  // given, or 13 and 35 where the capability adds one.
  const std::string probe = Expand(cap, 12, 34, padding);
  for (int offset : {0, 1}) {
    const std::string a = std::to_string(12 + offset), b = std::to_string(34 + offset);
    const std::size_t at = probe.find(a);
    if (at == std::string::npos) continue;
    Form f;
    f.offset = offset;
    f.prefix = probe.substr(0, at);
    std::size_t end = at + a.size();
    if (values == 2) {
      const std::size_t second = probe.find(b, end);
      if (second == std::string::npos) continue;
      f.middle = probe.substr(end, second - end);
      end = second + b.size();
    }
    f.suffix = probe.substr(end);
    // Trusted only where it gives what tiparm gives, numbers of every width.
    bool same = true;
    // A number found by chance in fixed text fails here, as does a fixed-width one: "%02d" prints
    // 12 alike but turns 0 into "00". With an offset of 1, 9 and 99 also grow a digit.
    for (auto [x, y] : {std::pair{0, 0}, {9, 99}, {123, 7}, {99, 100}, {24, 79}}) {
      if (build(f, x, y) != Expand(cap, x, y, padding)) same = false;
    }
    if (same) {
      f.plain = true;
      return f;
    }
  }
  return form;
}

CapTable::CapTable(const TerminalCaps& caps)
    : raw_{caps.cursorAddress, caps.columnAddress, caps.rowAddress, caps.cursorRight,
           caps.scrollRegion,  caps.scrollUp,      caps.scrollDown},
      padding_(caps.padding),
      ecmaCursorAddress_(caps.cursorAddress == kEcmaCursorAddress),
      colorCaps_{caps.setForeground, caps.setBackground},
      directColor_(caps.directColor) {
  // Runs in the body because forms_ is declared before padding_, which LearnForm needs already
  // set. raw_ must keep the order of Expansion, whose values index it.
  for (int which = kCup; which <= kCuf; ++which) {
    forms_[which] = LearnForm(raw_[which], which == kCup ? 2 : 1, padding_);
  }
}

void CapTable::MakeColor(int index) const {
  const bool background = index >= 16;
  const int color = index & 15;
  std::string& value = colors_[static_cast<std::size_t>(index)];
  // Marked by bit, not by a non-empty value, so a colour that expands to nothing is not worked out
  // again.
  colorsMade_ |= 1u << index;
  if (directColor_) {
    value = DirectColor(background ? "\x1b[48;2;" : "\x1b[38;2;", color);
    return;
  }
  const std::string& cap = colorCaps_[background ? 1 : 0];
  Form form;
  if (ReadForm(cap, 1, form)) {
    value = form.prefix;
    AppendNumber(value, color + form.offset);
    value += form.suffix;
  } else {
    value = Expand(cap, color, 0, padding_);
  }
}

void CapTable::Append(Expansion which, int a, int b, std::string& out) const {
  // Colours leave first: raw_ ends at kRin, and these two would index past it. Color would wrap 16
  // to 0, hence the range test.
  if (which == kSetaf || which == kSetab) {
    if (a >= 0 && a < 16) out += Color(which, a);
    return;
  }
  const std::string& raw = raw_[which];
  if (raw.empty()) return;
  if (which >= kCsr) {
    out += Expand(raw, a, b, padding_);
    return;
  }
  if (!InRange(a, b)) return;
  // ECMA-48 lets a position's parameters of 1 go unsaid: "ESC [ 5 H" is
  // row 5, column 1, and "ESC [ H" the top-left.
  if (ShortHome(which, b)) {
    out += "\x1b[";
    if (a > 0) AppendNumber(out, a + 1);
    out.push_back('H');
    return;
  }
  const Form& form = forms_[which];
  if (!form.plain) {
    out += Expand(raw, a, b, padding_);
    return;
  }
  out += form.prefix;
  AppendNumber(out, a + form.offset);
  if (which == kCup) {
    out += form.middle;
    AppendNumber(out, b + form.offset);
  }
  out += form.suffix;
}

std::string CapTable::Expanded(Expansion which, int a, int b) const {
  std::string out;
  Append(which, a, b, out);
  return out;
}

std::size_t CapTable::Length(Expansion which, int a, int b) const {
  // Whatever Append does not build from a plain form is measured by really expanding it.
  if (which > kCuf || raw_[which].empty() || !InRange(a, b) || !forms_[which].plain) {
    return Expanded(which, a, b).size();
  }
  // "ESC [ H" is 3 bytes; row 4 adds the digit of 5 and makes 4.
  if (ShortHome(which, b)) return a == 0 ? 3 : 3 + Digits(a + 1);
  const Form& form = forms_[which];
  std::size_t length = form.prefix.size() + Digits(a + form.offset) + form.suffix.size();
  if (which == kCup) length += form.middle.size() + Digits(b + form.offset);
  return length;
}

}  // namespace nimbrel

namespace nimbrel {

// Entries are single bytes, so longest must not exceed 255. A count of 0 fails InRange and writes
// nothing.
void CapTable::CupLengths(int row, int count, std::size_t longest, std::uint8_t* lengths) const {
  auto kept = [longest](std::size_t length) {
    return static_cast<std::uint8_t>(length < longest ? length : longest);
  };
  const Form& form = forms_[kCup];
  if (raw_[kCup].empty() || !form.plain || !InRange(row, count - 1)) {
    for (int b = 0; b < count; ++b) lengths[b] = kept(Length(kCup, row, b));
    return;
  }
  const std::size_t fixed =
      form.prefix.size() + Digits(row + form.offset) + form.middle.size() + form.suffix.size();
  int b = 0;
  // Column 0 may have the short form, which breaks the run of equal lengths, so it is set apart.
  if (count > 0 && ShortHome(kCup, 0)) lengths[b++] = kept(Length(kCup, row, 0));
  // The columns whose numbers have as many digits, a run at a time.
  for (std::size_t digits = 1, below = 10; b < count; ++digits, below *= 10) {
    // The offset shifts where a digit is gained: with 1, columns 0 to 8 print as 1 to 9, so the
    // run ends at 9, not 10. On an ECMA-48 terminal, row 4 costs 4 bytes at column 0, 6 up to
    // column 8, then 7 up to column 98.
    const int end = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(count), below - static_cast<std::size_t>(form.offset)));
    if (end > b) {
      std::fill(lengths + b, lengths + end, kept(fixed + digits));
      b = end;
    }
  }
}

}  // namespace nimbrel
