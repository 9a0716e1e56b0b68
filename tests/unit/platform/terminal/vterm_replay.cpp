#include "unit/platform/terminal/vterm_replay.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/terminal/attribute_colors.h"

namespace nimbrel::replay {
namespace {

// The PC palette, by PC colour number.
constexpr int kPcRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                            0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                            0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

bool IsBlank(char32_t glyph) { return glyph == U' ' || glyph == 0; }

// A blank shows only its background and reverse.
bool SameLook(const Look& a, const Look& b) {
  if (IsBlank(a.glyph) != IsBlank(b.glyph)) return false;
  if (a.background != b.background || a.reverse != b.reverse) return false;
  if (IsBlank(a.glyph)) return true;
  return a.glyph == b.glyph && a.foreground == b.foreground && a.bold == b.bold &&
         a.blink == b.blink;
}

std::string Describe(const Look& l) {
  char text[96];
  std::snprintf(text, sizeof text, "U+%04X fg %#x bg %#x%s%s%s", static_cast<unsigned>(l.glyph),
                static_cast<unsigned>(l.foreground), static_cast<unsigned>(l.background),
                l.bold ? " bold" : "", l.blink ? " blink" : "", l.reverse ? " reverse" : "");
  return text;
}

int ColorOf(const VTermColor& color) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&color) || VTERM_COLOR_IS_DEFAULT_BG(&color)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
  return kRgb | (color.rgb.red << 16) | (color.rgb.green << 8) | color.rgb.blue;
}

// The final byte of a control sequence.
bool IsFinal(char ch) { return ch >= 0x40 && ch <= 0x7E; }

std::string CursorTo(VTermPos at) {
  return "\x1b[" + std::to_string(at.row + 1) + ";" + std::to_string(at.col + 1) + "H";
}

}  // namespace

Look Expected(const Cell& cell, const Shows& shows) {
  const TerminalStyle style = AttributeStyle(cell.attr, shows.colors);
  Look look;
  look.glyph = Cp437ToUnicode(cell.ch);
  look.blink = style.blink;
  if (shows.direct) {
    look.foreground = kRgb | kPcRgb[cell.attr & 0x0F];
    look.background = kRgb | kPcRgb[(cell.attr >> 4) & 0x07];
  } else if (shows.colors > 0) {
    look.foreground = style.foreground;
    look.background = style.background;
    look.bold = style.bold;
  } else {
    look.reverse = style.background != 0;
    look.bold = (cell.attr & 0x08) != 0;
  }
  return look;
}

Emulator::Emulator() {
  vterm_ = vterm_new(kScreenRows, kScreenColumns);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  state_ = vterm_obtain_state(vterm_);
  callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE)
      static_cast<Emulator*>(user)->cursorVisible_ = value->boolean;
    return 1;
  };
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_reset(screen_, 1);
}

Emulator::~Emulator() { vterm_free(vterm_); }

// The bytes go to libvterm as they are, but for the inserts it would drop;
// the scroll region is read from them on the way.
void Emulator::Feed(std::string_view bytes) {
  std::string joined;
  if (!unfinished_.empty()) {
    joined = unfinished_ + std::string(bytes);
    unfinished_.clear();
    bytes = joined;
  }
  std::size_t fed = 0;
  auto feedUpTo = [&](std::size_t end) {
    vterm_input_write(vterm_, bytes.data() + fed, end - fed);
    fed = end;
  };
  for (std::size_t at = bytes.find('\x1b'); at != std::string_view::npos;
       at = bytes.find('\x1b', at + 1)) {
    if (at + 1 < bytes.size() && bytes[at + 1] != '[') continue;
    std::size_t end = at + 2;
    while (end < bytes.size() && !IsFinal(bytes[end])) ++end;
    if (end >= bytes.size()) {
      feedUpTo(at);
      unfinished_ = bytes.substr(at);
      return;
    }
    const std::string_view parameters = bytes.substr(at + 2, end - at - 2);
    if (bytes[end] == 'r') SetRegion(parameters);
    if (bytes[end] == '@') {
      feedUpTo(at);
      InsertCharacters(bytes.substr(at, end + 1 - at));
      fed = end + 1;
    }
    at = end;
  }
  feedUpTo(bytes.size());
}

// As libvterm reads DECSTBM: a top or bottom left out is the screen's own,
// one beyond the screen is cut to it, a region with no rows is the screen.
void Emulator::SetRegion(std::string_view parameters) {
  if (parameters.find_first_not_of("0123456789;") != std::string_view::npos) return;
  const std::size_t semicolon = parameters.find(';');
  auto number = [](std::string_view digits) {
    if (digits.empty()) return -1;
    int n = 0;
    for (const char digit : digits) n = std::min(n * 10 + (digit - '0'), 1 << 16);
    return n;
  };
  const int top = number(parameters.substr(0, semicolon));
  const int bottom =
      semicolon == std::string_view::npos ? -1 : number(parameters.substr(semicolon + 1));
  regionTop_ = std::clamp((top < 0 ? 1 : top) - 1, 0, rows_);
  regionEnd_ = bottom == rows_ && regionTop_ == 0 ? -1 : std::clamp(bottom, -1, rows_);
  if ((regionEnd_ < 0 ? rows_ : regionEnd_) <= regionTop_) {
    regionTop_ = 0;
    regionEnd_ = -1;
  }
}

// libvterm drops a character insert whose row is outside the scroll region
// (the DEC manuals' wording for their margins); xterm, tmux and the FreeBSD
// console insert on any row, and the writer paints the bottom-right cell so
// below the list's region. The region is opened to the whole screen for the
// insert and then set again, the cursor put back where it was each time.
void Emulator::InsertCharacters(std::string_view sequence) {
  const VTermPos at = Cursor();
  const int end = regionEnd_ < 0 ? rows_ : regionEnd_;
  std::string bytes(sequence);
  if (at.row < regionTop_ || at.row >= end) {
    std::string region = "\x1b[" + std::to_string(regionTop_ + 1);
    if (regionEnd_ >= 0) region += ";" + std::to_string(regionEnd_);
    bytes = "\x1b[r" + CursorTo(at) + bytes + region + "r" + CursorTo(at);
  }
  vterm_input_write(vterm_, bytes.data(), bytes.size());
}

// A resized xterm scrolls the whole screen again.
void Emulator::Resize(int rows, int columns) {
  const VTermPos at = Cursor();
  vterm_set_size(vterm_, rows, columns);
  rows_ = rows;
  const std::string bytes =
      "\x1b[r" + CursorTo(VTermPos{std::min(at.row, rows - 1), std::min(at.col, columns - 1)});
  Feed(bytes);
}

Look Emulator::At(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  Look look;
  look.glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  look.foreground = ColorOf(cell.fg);
  look.background = ColorOf(cell.bg);
  look.bold = cell.attrs.bold;
  look.blink = cell.attrs.blink;
  look.reverse = cell.attrs.reverse;
  return look;
}

Look Emulator::Pen() const {
  Look look;
  VTermValue value;
  vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &value);
  look.foreground = ColorOf(value.color);
  vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &value);
  look.background = ColorOf(value.color);
  vterm_state_get_penattr(state_, VTERM_ATTR_BOLD, &value);
  look.bold = value.boolean;
  vterm_state_get_penattr(state_, VTERM_ATTR_BLINK, &value);
  look.blink = value.boolean;
  vterm_state_get_penattr(state_, VTERM_ATTR_REVERSE, &value);
  look.reverse = value.boolean;
  return look;
}

VTermPos Emulator::Cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return pos;
}

std::string Mismatch(const Emulator& term, const Console& console, const Shows& shows, int skip) {
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      if (row * kScreenColumns + column == skip) continue;
      const Look want =
          Expected(console.cells[static_cast<std::size_t>(row * kScreenColumns + column)], shows);
      const Look got = term.At(row, column);
      if (!SameLook(want, got)) {
        return "row " + std::to_string(row + 1) + " column " + std::to_string(column + 1) +
               ": want " + Describe(want) + ", shows " + Describe(got);
      }
    }
  }
  const bool visible = ConsoleCursorVisible(console);
  // A terminal that can't hide its cursor shows it wherever it was left.
  if (!shows.hidesCursor && !visible) return "";
  if (term.CursorVisible() != visible) return visible ? "cursor hidden" : "cursor shown";
  if (visible) {
    const VTermPos at = term.Cursor();
    if (at.row != console.cursorRow - 1 || at.col != console.cursorColumn - 1) {
      return "cursor at " + std::to_string(at.row + 1) + "," + std::to_string(at.col + 1) +
             ", want " + std::to_string(console.cursorRow) + "," +
             std::to_string(console.cursorColumn);
    }
  }
  return "";
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char ch : bytes) {
    if (ch == 0x1b) {
      out += "\\e";
    } else if (ch < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", ch);
      out += hex;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

}  // namespace nimbrel::replay
