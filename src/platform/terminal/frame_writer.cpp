#include "platform/terminal/frame_writer.h"

#include <curses.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/cp437.h"

namespace nimbrel {
namespace {

std::string Cap(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
  return value;
}

std::string Expand(const std::string& cap, int a, int b, const Padding& padding) {
  if (cap.empty()) return "";
  const char* s = tiparm(cap.c_str(), a, b);
  return s != nullptr ? Padded(s, padding) : "";
}

// The line's speed, or 0 where it is not a terminal's or not a slow one.
int SlowBaud(int fd) {
  struct termios modes;
  if (tcgetattr(fd, &modes) != 0) return 0;
  static constexpr std::pair<speed_t, int> kSpeeds[] = {
      {B50, 50},     {B75, 75},     {B110, 110},   {B134, 134},   {B150, 150},
      {B200, 200},   {B300, 300},   {B600, 600},   {B1200, 1200}, {B1800, 1800},
      {B2400, 2400}, {B4800, 4800}, {B9600, 9600}};
  const speed_t speed = cfgetospeed(&modes);
  for (auto [code, baud] : kSpeeds) {
    if (code == speed) return baud;
  }
  return 0;
}

// The PC colours as RGB, by ANSI colour number: ANSI 3 (yellow) is PC
// brown, ANSI 11 PC yellow.
constexpr std::uint32_t kAnsiRgb[16] = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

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
std::string JoinSgr(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (!IsSgr(first) || !IsSgr(second) || first.size() == 3 || second.size() == 3) {
    return first + second;
  }
  return first.substr(0, first.size() - 1) + ";" + second.substr(2);
}

// The cursor address of ECMA-48 terminals (xterm and its kin), as terminfo
// writes it.
constexpr std::string_view kEcmaCursorAddress = "\x1b[%i%p1%d;%p2%dH";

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

// More than this many unchanged cells are jumped over, never written again.
constexpr int kLongestBridge = 8;

}  // namespace

std::string Padded(std::string_view cap, const Padding& padding) {
  std::string out;
  out.reserve(cap.size());
  std::size_t at = 0;
  while (at < cap.size()) {
    const std::size_t open = cap.find("$<", at);
    if (open == std::string_view::npos) break;
    // "$<" digits, an optional tenth, then '*' and '/' in any order, ">".
    std::size_t i = open + 2;
    int tenths = 0;
    bool digits = false;
    while (i < cap.size() && cap[i] >= '0' && cap[i] <= '9') {
      tenths = std::min(tenths * 10 + (cap[i++] - '0'), 100000);
      digits = true;
    }
    tenths *= 10;
    if (i < cap.size() && cap[i] == '.') {
      ++i;
      if (i < cap.size() && cap[i] >= '0' && cap[i] <= '9') tenths += cap[i] - '0';
      while (i < cap.size() && cap[i] >= '0' && cap[i] <= '9') ++i;
    }
    while (i < cap.size() && (cap[i] == '*' || cap[i] == '/')) ++i;
    if (!digits || i >= cap.size() || cap[i] != '>') {
      // Not padding after all: the text stays.
      out.append(cap.substr(at, open + 2 - at));
      at = open + 2;
      continue;
    }
    out.append(cap.substr(at, open - at));
    // '*' scales the time by the lines affected: one, for every string the
    // writer sends. '/' (padding even with xon/xoff) counts as any other:
    // a line that fast or that stops the sender needs no pad characters.
    if (padding.needed && !padding.noPadChar && padding.baud > 0) {
      // A character takes ten bits on the line.
      const long chars = (static_cast<long>(tenths) * padding.baud + 99999) / 100000;
      out.append(static_cast<std::size_t>(chars), padding.padChar);
    }
    at = i + 1;
  }
  out.append(cap.substr(at));
  return out;
}

TerminalCaps CurrentTerminalCaps(std::string_view term, std::string_view colorTerm) {
  TerminalCaps caps;
  caps.padding.baud = SlowBaud(STDOUT_FILENO);
  caps.padding.needed = caps.padding.baud > 0 && tigetflag("xon") <= 0;
  caps.padding.noPadChar = tigetflag("npc") > 0;
  const std::string pad = Cap("pad");
  if (!pad.empty()) caps.padding.padChar = pad[0];
  caps.cursorAddress = Cap("cup");
  caps.columnAddress = Cap("hpa");
  caps.rowAddress = Cap("vpa");
  caps.cursorRight = Cap("cuf");
  caps.cursorRight1 = Cap("cuf1");
  caps.cursorDown1 = Cap("cud1");
  // A line feed that the terminal driver turns into CR LF would also move
  // to the row's start: then it is no step down.
  struct termios modes;
  if (caps.cursorDown1 == "\n" && tcgetattr(STDOUT_FILENO, &modes) == 0 &&
      (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0) {
    caps.cursorDown1.clear();
  }
  caps.carriageReturn = Cap("cr");
  caps.clearScreen = Cap("clear");
  caps.clearToEol = Cap("el");
  caps.resetAttributes = Cap("sgr0");
  caps.setForeground = Cap("setaf");
  caps.setBackground = Cap("setab");
  caps.bold = Cap("bold");
  caps.blink = Cap("blink");
  caps.reverse = Cap("rev");
  caps.scrollRegion = Cap("csr");
  caps.scrollUp = Cap("indn");
  caps.scrollDown = Cap("rin");
  caps.scrollUp1 = Cap("ind");
  caps.scrollDown1 = Cap("ri");
  caps.cursorHidden = Cap("civis");
  caps.cursorNormal = Cap("cnorm");
  caps.audibleBell = Cap("bel");
  // The strings used as they stand go out padded; the parameterised ones
  // are padded as they are expanded.
  for (std::string* plain :
       {&caps.cursorRight1, &caps.cursorDown1, &caps.carriageReturn, &caps.clearScreen,
        &caps.clearToEol, &caps.resetAttributes, &caps.bold, &caps.blink, &caps.reverse,
        &caps.scrollUp1, &caps.scrollDown1, &caps.cursorHidden, &caps.cursorNormal, &caps.audibleBell}) {
    *plain = Padded(*plain, caps.padding);
  }
  const int colors = tigetnum("colors");
  caps.colors = (colors > 0 && !caps.setForeground.empty() && !caps.setBackground.empty())
                    ? colors
                    : 0;
  caps.directColor = caps.colors >= 8 && (tigetflag("RGB") > 0 || tigetnum("RGB") > 0 ||
                                          colorTerm == "truecolor" || colorTerm == "24bit");
  caps.tunableBell = term == "linux" || term.starts_with("linux-");
  caps.backColorErase = tigetflag("bce") > 0;
  caps.autoMargins = tigetflag("am") > 0;
  caps.lateWrap = tigetflag("xenl") > 0;
  caps.termRows = LINES;
  caps.termColumns = COLS;
  return caps;
}

FrameWriter::Form FrameWriter::LearnForm(const std::string& cap, int values,
                                         const Padding& padding) {
  auto Param = [&](const std::string& c, int a, int b) { return Expand(c, a, b, padding); };
  Form form;
  if (cap.empty()) return form;
  auto build = [&](const Form& f, int a, int b) {
    std::string s = f.prefix + std::to_string(a + f.offset);
    if (values == 2) s += f.middle + std::to_string(b + f.offset);
    return s + f.suffix;
  };
  const std::string probe = Param(cap, 12, 34);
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
    for (auto [x, y] : {std::pair{0, 0}, {9, 99}, {123, 7}, {99, 100}, {24, 79}}) {
      if (build(f, x, y) != Param(cap, x, y)) same = false;
    }
    if (same) {
      f.plain = true;
      return f;
    }
  }
  return form;
}

std::string FrameWriter::Param(const std::string& cap, int a, int b) const {
  return Expand(cap, a, b, caps_.padding);
}

FrameWriter::FrameWriter(const TerminalCaps& caps) : caps_(caps) {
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
    std::string utf8;
    AppendUtf8(utf8, Cp437ToUnicode(static_cast<std::uint8_t>(attr)));
    Glyph& glyph = glyphs_[static_cast<std::size_t>(attr)];
    glyph.length = static_cast<std::uint8_t>(utf8.size());
    std::copy(utf8.begin(), utf8.end(), glyph.bytes);
  }
  const std::string* caps2[] = {&caps_.cursorAddress, &caps_.columnAddress, &caps_.rowAddress,
                                &caps_.cursorRight,   &caps_.setForeground, &caps_.setBackground};
  for (int which = kCup; which <= kSetab; ++which) {
    forms_[which] = LearnForm(*caps2[which], which == kCup ? 2 : 1, caps_.padding);
  }
  for (int color = 0; color < 16; ++color) {
    const std::uint32_t rgb = kAnsiRgb[color];
    const std::string values = std::to_string(rgb >> 16) + ";" + std::to_string((rgb >> 8) & 0xFF) +
                               ";" + std::to_string(rgb & 0xFF) + "m";
    directForeground_[static_cast<std::size_t>(color)] = "\x1b[38;2;" + values;
    directBackground_[static_cast<std::size_t>(color)] = "\x1b[48;2;" + values;
  }
  ecmaCursorAddress_ = caps_.cursorAddress == kEcmaCursorAddress;
}

const std::string& FrameWriter::Expanded(int which, int a, int b) const {
  const std::string* cap = nullptr;
  int index = a;
  int size = 256;
  switch (which) {
    case kCup:
      cap = &caps_.cursorAddress;
      index = a * kScreenColumns + b;
      size = kScreenRows * kScreenColumns;
      break;
    case kHpa: cap = &caps_.columnAddress; break;
    case kVpa: cap = &caps_.rowAddress; break;
    case kCuf: cap = &caps_.cursorRight; break;
    case kSetaf: cap = &caps_.setForeground; break;
    default: cap = &caps_.setBackground; break;
  }
  static const std::string kNone;
  if (cap->empty() || index < 0 || index >= size) return kNone;
  // ECMA-48 lets a position's parameters of 1 go unsaid: "ESC [ 5 H" is
  // row 5, column 1, and "ESC [ H" the top-left.
  if (which == kCup && b == 0 && ecmaCursorAddress_) {
    std::string& value = latest_[which];
    value.assign("\x1b[");
    if (a > 0) AppendNumber(value, a + 1);
    value.push_back('H');
    return value;
  }
  const Form& form = forms_[which];
  if (form.plain) {
    std::string& value = latest_[which];
    value.assign(form.prefix);
    AppendNumber(value, a + form.offset);
    if (which == kCup) {
      value.append(form.middle);
      AppendNumber(value, b + form.offset);
    }
    value.append(form.suffix);
    return value;
  }
  std::vector<std::string>& cache = expanded_[which];
  if (cache.empty()) cache.resize(static_cast<std::size_t>(size));
  std::string& value = cache[static_cast<std::size_t>(index)];
  if (value.empty()) value = Param(*cap, a, b);
  return value;
}

// Whatever drew on the terminal may also have set a scroll region or
// shown the cursor.
void FrameWriter::Invalidate() {
  regionTop_ = regionBottom_ = -1;
  cursorVisible_ = -1;
  valid_ = false;
}

void FrameWriter::Resize(int termRows, int termColumns) {
  caps_.termRows = termRows;
  caps_.termColumns = termColumns;
  for (auto& cache : expanded_) cache.clear();
  regionTop_ = regionBottom_ = -1;
  valid_ = false;
}

bool FrameWriter::SameRow(const Cell* a, const Cell* b) const {
  if (std::memcmp(a, b, sizeof(Cell) * kScreenColumns) == 0) return true;
  for (int c = 0; c < kScreenColumns; ++c) {
    if (!LooksSame(a[c], b[c])) return false;
  }
  return true;
}

void FrameWriter::SetPen(Sent& s, std::uint8_t attr, bool blank, std::string& out) const {
  const Pen& look = PenFor(attr);
  // Most cells go out in the pen already set.
  if (s.pen.known) {
    if (blank && look.background == s.pen.background && look.reverse == s.pen.reverse) {
      s.penAttr = static_cast<std::uint8_t>((s.penAttr & 0x8F) | (attr & 0x70));
      return;
    }
    if (!blank && look.SameLook(s.pen)) {
      s.penAttr = attr;
      return;
    }
  }
  Pen want = look;
  if (blank && s.pen.known) {
    // The foreground, bold and blink of a blank are not seen: keep them.
    want.foreground = s.pen.foreground;
    want.bold = s.pen.bold;
    want.blink = s.pen.blink;
  }
  Pen& pen = s.pen;
  // Terminfo turns attributes off only all at once.
  if (!pen.known || (pen.bold && !want.bold) || (pen.blink && !want.blink) ||
      (pen.reverse && !want.reverse)) {
    out += caps_.resetAttributes;
    pen = Pen{};
    pen.known = true;
  }
  if (want.bold && !pen.bold) out += caps_.bold;
  if (want.blink && !pen.blink) out += caps_.blink;
  if (want.reverse && !pen.reverse) out += caps_.reverse;
  pen.bold = want.bold;
  pen.blink = want.blink;
  pen.reverse = want.reverse;
  if (caps_.colors > 0) {
    std::string colors;
    const bool direct = caps_.directColor;
    if (want.foreground >= 0 && want.foreground != pen.foreground) {
      colors = direct ? directForeground_[static_cast<std::size_t>(want.foreground & 15)]
                      : Expanded(kSetaf, want.foreground);
      pen.foreground = want.foreground;
    }
    if (want.background >= 0 && want.background != pen.background) {
      colors = JoinSgr(colors, direct ? directBackground_[static_cast<std::size_t>(want.background & 15)]
                                      : Expanded(kSetab, want.background));
      pen.background = want.background;
    }
    out += colors;
  }
  s.penAttr = blank ? static_cast<std::uint8_t>((s.penAttr & 0x8F) | (attr & 0x70)) : attr;
}

std::size_t FrameWriter::ExpandedLength(int which, int a, int b) const {
  const int index = which == kCup ? a * kScreenColumns + b : a;
  const int size = which == kCup ? kScreenRows * kScreenColumns : 256;
  const Form& form = forms_[which];
  if (index < 0 || index >= size || !form.plain) return Expanded(which, a, b).size();
  if (which == kCup && b == 0 && ecmaCursorAddress_) return a == 0 ? 3 : 3 + Digits(a + 1);
  std::size_t length = form.prefix.size() + Digits(a + form.offset) + form.suffix.size();
  if (which == kCup) length += form.middle.size() + Digits(b + form.offset);
  return length;
}

// A piece of a move: a capability expanded for a and b, or a fixed string.
struct FrameWriter::Piece {
  int which = -1;  // an Expansion, or -1 for text (or none, when empty)
  int a = 0, b = 0;
  const std::string* text = nullptr;
  std::size_t length = 0;
};

void FrameWriter::Put(const Piece& piece, std::string& out) const {
  if (piece.length == 0) return;
  if (piece.which >= 0) {
    out += Expanded(piece.which, piece.a, piece.b);
  } else {
    out += *piece.text;
  }
}

void FrameWriter::MoveTo(Sent& s, int row, int column, std::string& out) const {
  if (s.cursorKnown && s.row == row && s.column == column) return;
  auto expansion = [&](int which, int a, int b = 0) {
    return Piece{which, a, b, nullptr, ExpandedLength(which, a, b)};
  };
  auto text = [](const std::string& t) { return Piece{-1, 0, 0, &t, t.size()}; };
  // The candidates, each one or two pieces; the shortest goes out. Only
  // the lengths are weighed, the winner alone is expanded.
  Piece best = expansion(kCup, row, column), second;
  if (s.cursorKnown) {
    // Along the row: back to its start, to the column, or a step right.
    Piece across;
    auto shorter = [](Piece& keep, const Piece& candidate) {
      if (candidate.length != 0 && (keep.length == 0 || candidate.length < keep.length)) {
        keep = candidate;
      }
    };
    if (column != s.column) {
      if (column == 0) shorter(across, text(caps_.carriageReturn));
      shorter(across, expansion(kHpa, column));
      if (column == s.column + 1) shorter(across, text(caps_.cursorRight1));
      if (column > s.column) shorter(across, expansion(kCuf, column - s.column));
    }
    auto consider = [&](const Piece& a, const Piece& b) {
      if (a.length + b.length < best.length + second.length) {
        best = a;
        second = b;
      }
    };
    if (row == s.row) {
      if (across.length != 0) consider(across, {});
    } else if (column == s.column || across.length != 0) {
      // Without a row address only cup (or steps down) changes the row.
      const Piece down = expansion(kVpa, row);
      if (down.length != 0) consider(across, down);
      // A step or two down, where no step is on a margin that would scroll.
      const int steps = row - s.row;
      if (steps >= 1 && steps <= 2 && !caps_.cursorDown1.empty() && regionBottom_ >= 0) {
        bool safe = true;
        for (int r = s.row; r < row; ++r) {
          if (r == regionBottom_ || r >= caps_.termRows - 1) safe = false;
        }
        if (safe && across.length + steps * caps_.cursorDown1.size() <
                        best.length + second.length) {
          Put(across, out);
          for (int i = 0; i < steps; ++i) out += caps_.cursorDown1;
          best = second = {};
        }
      }
    }
  }
  Put(best, out);
  Put(second, out);
  s.cursorKnown = true;
  s.row = row;
  s.column = column;
}

void FrameWriter::PutCell(Sent& s, int row, int column, const Cell& cell, std::string& out) const {
  MoveTo(s, row, column, out);
  SetPen(s, cell.attr, Blank(cell), out);
  const Glyph& glyph = glyphs_[cell.ch];
  out.append(glyph.bytes, glyph.length);
  if (column + 1 >= caps_.termColumns) {
    s.cursorKnown = false;  // the last column: wrapped, or about to
  } else {
    s.column = column + 1;
  }
}

bool FrameWriter::CanErase(std::uint8_t attr) const {
  if (caps_.clearToEol.empty()) return false;
  // Without background colour erase the row is filled in the terminal's
  // own background, which only a colourless blank matches.
  return caps_.backColorErase || (caps_.colors == 0 && !PenFor(attr).reverse);
}

void FrameWriter::ClearAll(std::string& out) {
  if (regionTop_ != 0 || regionBottom_ != caps_.termRows - 1) {
    out += Param(caps_.scrollRegion, 0, caps_.termRows - 1);
    regionTop_ = 0;
    regionBottom_ = caps_.termRows - 1;
  }
  sent_.pen = Pen{};
  SetPen(sent_, kAttrNormal, false, out);
  out += caps_.clearScreen;
  sent_.cursorKnown = true;
  sent_.row = sent_.column = 0;
  // With background colour erase the terminal now holds blanks of the
  // normal attribute; otherwise blanks that none of ours looks like.
  shown_.fill(Cell{' ', kAttrNormal});
  rowKnown_.fill(caps_.backColorErase && !caps_.clearScreen.empty());
  valid_ = true;
}

void FrameWriter::Scroll(int top, int bottom, bool up, std::string& out) {
  if (regionTop_ != top || regionBottom_ != bottom) {
    out += Param(caps_.scrollRegion, top, bottom);
    regionTop_ = top;
    regionBottom_ = bottom;
    sent_.cursorKnown = false;  // setting the region may move the cursor
  }
  std::string step = Param(up ? caps_.scrollUp : caps_.scrollDown, 1, 0);
  std::string atEdge;
  if (!(up ? caps_.scrollUp1 : caps_.scrollDown1).empty()) {
    Sent probe = sent_;
    MoveTo(probe, up ? bottom : top, 0, atEdge);
    atEdge += up ? caps_.scrollUp1 : caps_.scrollDown1;
    if (step.empty() || atEdge.size() <= step.size()) {
      step = atEdge;
      sent_ = probe;
    }
  }
  out += step;

  const std::size_t width = kScreenColumns;
  auto rowAt = [&](int r) { return shown_.begin() + static_cast<std::ptrdiff_t>(r * width); };
  if (up) {
    std::copy(rowAt(top + 1), rowAt(bottom + 1), rowAt(top));
    std::copy(rowKnown_.begin() + top + 1, rowKnown_.begin() + bottom + 1, rowKnown_.begin() + top);
  } else {
    std::copy_backward(rowAt(top), rowAt(bottom), rowAt(bottom + 1));
    std::copy_backward(rowKnown_.begin() + top, rowKnown_.begin() + bottom,
                       rowKnown_.begin() + bottom + 1);
  }
  // The row scrolled in is blank in the pen's background, where the
  // terminal erases that way.
  const int fresh = up ? bottom : top;
  std::fill(rowAt(fresh), rowAt(fresh + 1), Cell{' ', sent_.penAttr});
  rowKnown_[static_cast<std::size_t>(fresh)] = caps_.backColorErase && sent_.pen.known;
}

// One region scroll when the active window's rows moved by one: the rows
// that merely moved are then not sent again.
void FrameWriter::ScrollIfShifted(const Console& console, std::string& out) {
  if (caps_.scrollRegion.empty() || console.windowLeft != 1 ||
      console.windowRight != kScreenColumns) {
    return;
  }
  const int top = console.windowTop - 1, bottom = console.windowBottom - 1;
  if (bottom - top < 2) return;
  auto same = [&](int shownRow, int consoleRow) {
    return rowKnown_[static_cast<std::size_t>(shownRow)] &&
           SameRow(&shown_[static_cast<std::size_t>(shownRow * kScreenColumns)],
                   &console.cells[static_cast<std::size_t>(consoleRow * kScreenColumns)]);
  };
  int stay = 0, up = 0, down = 0;
  for (int r = top; r <= bottom; ++r) {
    if (same(r, r)) ++stay;
    if (r < bottom && same(r + 1, r)) ++up;
    if (r > top && same(r - 1, r)) ++down;
  }
  // A scroll costs about what a short row does: take it when it saves more.
  if (up > stay + 1 && up >= down) {
    Scroll(top, bottom, true, out);
  } else if (down > stay + 1) {
    Scroll(top, bottom, false, out);
  }
}

void FrameWriter::DrawRow(const Console& console, int row, std::string& out) {
  const Cell* want = &console.cells[static_cast<std::size_t>(row * kScreenColumns)];
  Cell* shown = &shown_[static_cast<std::size_t>(row * kScreenColumns)];
  const bool known = rowKnown_[static_cast<std::size_t>(row)];
  const auto changed = [&](const Cell* has, int c) { return !known || !LooksSame(has[c], want[c]); };
  // A terminal that wraps at once, and scrolls, on its bottom-right cell.
  const int last = (row == caps_.termRows - 1 && caps_.autoMargins && !caps_.lateWrap)
                       ? kScreenColumns - 2
                       : kScreenColumns - 1;

  // The run of alike blanks the row ends with.
  int tail = kScreenColumns;
  if (Blank(want[kScreenColumns - 1])) {
    tail = kScreenColumns - 1;
    while (tail > 0 && Blank(want[tail - 1]) && LooksSame(want[tail - 1], want[kScreenColumns - 1])) {
      --tail;
    }
  }
  if (known && std::memcmp(shown, want, sizeof(Cell) * kScreenColumns) == 0) return;
  int first = 0;  // the first changed cell
  while (first <= last && !changed(shown, first)) ++first;
  if (first > last) {
    rowKnown_[static_cast<std::size_t>(row)] = true;
    return;
  }
  int firstInTail = std::max(first, tail);
  while (firstInTail <= last && !changed(shown, firstInTail)) ++firstInTail;

  // Where text changes before a tail that must be erased, the erase may
  // also go first, from the first changed cell, with the text written over
  // it: the pen then need not come back to the blanks' colour at the end.
  const bool eraseFirst = first < tail && firstInTail <= last && CanErase(want[kScreenColumns - 1].attr);
  const Sent before = sent_;
  std::array<Cell, kScreenColumns> erasedRow;
  if (eraseFirst) std::copy(shown, shown + kScreenColumns, erasedRow.begin());
  const std::size_t mark = out.size();

  for (int c = first; c < tail && c <= last; ++c) {
    if (!changed(shown, c)) continue;
    PutChanged(sent_, want, row, c, out);
    shown[c] = want[c];
  }
  if (firstInTail <= last) DrawTail(sent_, want, row, tail, firstInTail, last, out);
  for (int c = tail; c < kScreenColumns; ++c) shown[c] = want[c];

  if (eraseFirst) {
    // From the first changed cell, or from the row's start, writing the
    // unchanged cells before it again: a move to the start is often the
    // shorter (CR LF).
    const Cell blank = want[kScreenColumns - 1];
    const bool fromStartToo = first > 0 && first <= kLongestBridge;
    for (int attempt = 0; attempt < (fromStartToo ? 2 : 1); ++attempt) {
      const int from = attempt == 0 ? first : 0;
      std::string& other = scratch_;
      other.clear();
      Sent s = before;
      MoveTo(s, row, from, other);
      SetPen(s, blank.attr, true, other);
      other += caps_.clearToEol;
      for (int c = from; c < kScreenColumns; ++c) erasedRow[static_cast<std::size_t>(c)] = blank;
      for (int c = from; c < tail && c <= last && other.size() < out.size() - mark; ++c) {
        if (LooksSame(erasedRow[static_cast<std::size_t>(c)], want[c])) continue;
        PutChanged(s, want, row, c, other);
      }
      if (other.size() < out.size() - mark) {
        out.resize(mark);
        out += other;
        sent_ = s;
      }
    }
  }
  rowKnown_[static_cast<std::size_t>(row)] = true;
}

// The changed cells of a row's closing run of blanks, from first on: each
// written, or all erased in one go, whichever is shorter.
void FrameWriter::DrawTail(Sent& s, const Cell* want, int row, int tail, int first, int last,
                           std::string& out) {
  const Cell* shown = &shown_[static_cast<std::size_t>(row * kScreenColumns)];
  const bool known = rowKnown_[static_cast<std::size_t>(row)];
  const Cell blank = want[kScreenColumns - 1];
  std::string& written = tailScratch_;
  written.clear();
  Sent byCells = s;
  for (int c = first; c <= last; ++c) {
    if (!known || !LooksSame(shown[c], want[c])) PutCell(byCells, row, c, want[c], written);
  }
  if (CanErase(blank.attr)) {
    Sent byErase = s;
    const std::size_t mark = out.size();
    // Every cell from the tail on ends up as this blank, so the erase may
    // start anywhere from there to the first changed cell.
    const bool onTail = s.cursorKnown && s.row == row && s.column >= tail && s.column <= first;
    if (!onTail) MoveTo(byErase, row, first, out);
    SetPen(byErase, blank.attr, true, out);
    out += caps_.clearToEol;
    if (out.size() - mark < written.size()) {
      s = byErase;
      return;
    }
    out.resize(mark);
  }
  out += written;
  s = byCells;
}

void FrameWriter::PutChanged(Sent& s, const Cell* cells, int row, int c, std::string& out) {
  // Right behind the last cell written: nothing to weigh.
  if (s.cursorKnown && s.row == row && s.column == c) {
    PutCell(s, row, c, cells[c], out);
    return;
  }
  Sent best = s;
  const std::size_t mark = out.size();
  PutCell(best, row, c, cells[c], out);
  std::size_t bestSize = out.size() - mark;
  std::string& bridge = bridgeScratch_;
  auto tryFrom = [&](int start) {
    // Every cell written costs a byte at least.
    if (start >= c || c - start > kLongestBridge ||
        static_cast<std::size_t>(c - start + 1) >= bestSize) {
      return;
    }
    Sent through = s;
    bridge.clear();
    for (int g = start; g <= c && bridge.size() < bestSize; ++g) {
      PutCell(through, row, g, cells[g], bridge);
    }
    if (bridge.size() < bestSize) {
      out.resize(mark);
      out += bridge;
      bestSize = bridge.size();
      best = through;
    }
  };
  if (s.cursorKnown && s.row == row) tryFrom(s.column);
  tryFrom(0);
  s = best;
}

void FrameWriter::Frame(const Console& console, std::string& out) {
  if (!valid_) ClearAll(out);
  ScrollIfShifted(console, out);
  const int rows = std::min(kScreenRows, caps_.termRows);
  for (int row = 0; row < rows; ++row) DrawRow(console, row, out);

  const int visible = ConsoleCursorVisible(console) ? 1 : 0;
  if (visible != cursorVisible_) {
    out += visible ? caps_.cursorNormal : caps_.cursorHidden;
    cursorVisible_ = visible;
  }
  if (visible) {
    const int column = std::clamp(console.cursorColumn, 1, kScreenColumns) - 1;
    const int row = std::clamp(console.cursorRow, 1, kScreenRows) - 1;
    MoveTo(sent_, row, column, out);
  }
}

void FrameWriter::Notice(const std::string* texts, int count, std::string& out) {
  sent_.pen = Pen{};
  out += caps_.resetAttributes;
  sent_.pen.known = true;
  out += caps_.clearScreen;
  sent_.cursorKnown = false;
  for (int i = 0; i < count && i < caps_.termRows; ++i) {
    out += Param(caps_.cursorAddress, i, 0);
    out += texts[i].substr(0, static_cast<std::size_t>(std::max(caps_.termColumns, 0)));
  }
  if (cursorVisible_ != 0) out += caps_.cursorHidden;
  cursorVisible_ = 0;
  valid_ = false;
}

void FrameWriter::Restore(std::string& out) {
  if (regionTop_ != 0 || regionBottom_ != caps_.termRows - 1) {
    out += Param(caps_.scrollRegion, 0, caps_.termRows - 1);
    regionTop_ = 0;
    regionBottom_ = caps_.termRows - 1;
  }
  out += caps_.resetAttributes;
  sent_.pen = Pen{};
  sent_.pen.known = true;
  if (cursorVisible_ != 1) out += caps_.cursorNormal;
  cursorVisible_ = 1;
  sent_.cursorKnown = false;
  if (bellTuned_) out += "\x1b[10]\x1b[11]";  // the Linux console's own pitch and length
  bellTuned_ = false;
}

void FrameWriter::Bell(std::string& out) { out += caps_.audibleBell; }

void FrameWriter::Tone(int hertz, int milliseconds, std::string& out) {
  if (caps_.tunableBell) {
    out += "\x1b[10;";
    AppendNumber(out, hertz);
    out += "]\x1b[11;";
    AppendNumber(out, milliseconds);
    out += "]";
    bellTuned_ = true;
  }
  Bell(out);
}

}  // namespace nimbrel
