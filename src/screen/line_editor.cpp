#include "screen/line_editor.h"

#include "platform/keys.h"

namespace nimbrel {
namespace {

// What the caller had in force, put back on every way out.
struct SavedConsole {
  int left, top, right, bottom;
  int column, row;  // cursor, relative to the window
  std::uint8_t attr;
};

SavedConsole SaveConsole(const Console& c) {
  return {c.windowLeft,     c.windowTop,      c.windowRight, c.windowBottom,
          ConsoleWhereX(c), ConsoleWhereY(c), c.attr};
}

void RestoreConsole(Console& c, const SavedConsole& saved) {
  ConsoleWindow(c, saved.left, saved.top, saved.right, saved.bottom);
  ConsoleSetAttr(c, saved.attr);
  ConsoleGotoXY(c, saved.column, saved.row);
}

// The display's size as the window service reveals it: the whole screen,
// then a 50-row window that only a tall display grants.
void ProbeScreen(Console& c, int& columns, int& rows) {
  ConsoleWindow(c, 1, 1, kScreenColumns, kScreenRows);
  ConsoleWindow(c, 1, 1, kScreenColumns, 50);
  columns = ConsoleWindowWidth(c);
  rows = ConsoleWindowHeight(c);
}

// The edit in progress. Positions are 1-based, as the operator sees them:
// position Length() + 1 is the place behind the last character.
struct Field {
  Text& text;
  int width;
  int maxLength;
  int cursor = 1;
  int firstVisible = 1;
  // A paste is typed up to where the line ends; the rest of it doesn't fit
  // and is dropped, with one tone for the whole paste. The paste whose
  // character took the last cell, and the one that overflowed (numbers as
  // the keyboard gives them; 0: none).
  std::uint32_t pasteAtLastCell = 0;
  std::uint32_t pasteOverflowed = 0;

  int Length() const { return static_cast<int>(text.Length()); }
  bool BehindLast() const { return cursor == Length() + 1; }
  bool BlankBefore() const { return text[cursor - 2] == ' '; }
};

// Every byte shows as its glyph: a bell, backspace or line feed in a line
// must neither ring nor push the text out of its one-row field.
void DrawField(Console& c, const Field& f) {
  ConsoleGotoXY(c, 1, 1);
  int last = f.firstVisible + f.width - 1;
  if (last > f.Length()) last = f.Length();
  int shown = last - f.firstVisible + 1;
  if (shown > 0) ConsoleWriteGlyphs(c, f.text.View().substr(f.firstVisible - 1, shown));
  // A full row leaves the cursor on its last cell, which a clear would blank.
  if (shown < f.width) ConsoleClrEol(c);
}

// A key that brings a character. Gives whether the field must be redrawn.
bool TypedKey(Pc& pc, Field& f, std::uint8_t ch, bool insertOn) {
  if (ch == kKeyBackspace) {
    if (f.cursor == 1) return false;
    --f.cursor;
    f.text.Erase(f.cursor - 1, 1);
    return true;
  }
  if (ch < 32) return false;
  const std::uint32_t paste = pc.keyboard.lastKeyPaste;
  if (paste != 0 && paste == f.pasteOverflowed) return false;
  auto overflow = [&] {
    f.pasteOverflowed = paste;
    Beep(pc, kFullLineHertz, kFullLineMilliseconds);
    return false;
  };
  if (f.BehindLast() || insertOn) {
    if (f.Length() >= f.maxLength) {
      if (paste != 0) return overflow();
      Beep(pc, kFullLineHertz, kFullLineMilliseconds);
    } else {
      f.text.Insert(f.cursor - 1, static_cast<char>(ch));
    }
  } else {
    // Typed, a character at the last cell replaces the one before it;
    // pasted, the next one doesn't fit.
    if (paste != 0 && f.cursor == f.maxLength && paste == f.pasteAtLastCell) return overflow();
    f.text[f.cursor - 1] = static_cast<char>(ch);
  }
  if (f.cursor == f.maxLength) f.pasteAtLastCell = paste;
  if (f.cursor != f.maxLength) ++f.cursor;
  return true;
}

// An extended key, by scan code. Gives whether the field must be redrawn.
bool ExtendedKeyAction(Field& f, std::uint8_t scan) {
  switch (scan) {
    case kScanHome: f.cursor = 1; return true;
    case kScanLeft:
      if (f.cursor > 1) --f.cursor;
      return true;
    case kScanRight:
      if (!f.BehindLast() && f.cursor != f.maxLength) ++f.cursor;
      return true;
    case kScanEnd: f.cursor = f.Length() == f.maxLength ? f.maxLength : f.Length() + 1; return true;
    case kScanDel:
      if (!f.BehindLast()) f.text.Erase(f.cursor - 1, 1);
      return true;
    case kScanCtrlLeft:
      if (f.cursor == 1) return false;
      do {
        --f.cursor;
      } while (f.cursor > 1 && !f.BlankBefore());
      return true;
    case kScanCtrlRight:
      if (f.BehindLast() || f.cursor == f.maxLength) return false;
      do {
        ++f.cursor;
      } while (!f.BehindLast() && f.cursor != f.maxLength && !f.BlankBefore());
      return true;
    case kScanCtrlEnd: f.text.Truncate(f.cursor - 1); return true;
    case kScanCtrlHome:
      f.text.Erase(0, f.cursor - 1);
      f.cursor = 1;
      return true;
    default: return false;
  }
}

// Keeps the cursor inside the field by scrolling whole widths.
void ScrollToCursor(Field& f) {
  while (f.cursor < f.firstVisible) f.firstVisible -= f.width;
  while (f.cursor >= f.firstVisible + f.width) f.firstVisible += f.width;
}

}  // namespace

bool EditLine(Pc& pc, Text& text, std::uint8_t column, std::uint8_t row, std::uint8_t width,
              std::uint8_t attr, std::uint8_t maxLength) {
  Console& c = pc.console;
  const SavedConsole saved = SaveConsole(c);

  int columns = 0;
  int rows = 0;
  ProbeScreen(c, columns, rows);
  // Column or row 0 would name no cell; the window service would refuse the
  // field, so it is refused here with the rest.
  if (width < 1 || column < 1 || row < 1 || column + width - 1 > columns || row > rows) {
    RestoreConsole(c, saved);
    return false;
  }

  ConsoleWindow(c, column, row, column + width - 1, row);
  ConsoleSetAttr(c, attr);
  ConsoleClrScr(c);
  pc.keyboard.insertOn = true;
  // A paste is typed into the field; its line ends never arrive, so it
  // cannot end the edit.
  const PasteAccepted paste(pc.keyboard);

  // The program never asks for an empty maximum; one character is the
  // least a field can hold and keeps the cursor rules meaningful.
  Field f{text, width, maxLength == 0 ? 1 : maxLength};
  text.Truncate(static_cast<std::size_t>(f.maxLength));

  bool redraw = true;
  for (;;) {
    if (redraw) DrawField(c, f);
    ConsoleGotoXY(c, f.cursor - f.firstVisible + 1, 1);
    std::uint16_t key = ReadBiosKey(pc);
    bool insertOn = pc.keyboard.insertOn;
    std::uint8_t ch = KeyChar(key);
    redraw = ch != 0 ? TypedKey(pc, f, ch, insertOn) : ExtendedKeyAction(f, KeyScan(key));
    ScrollToCursor(f);
    if (ch == kKeyEnter) break;
  }

  ConsoleSetAttr(c, saved.attr);
  ConsoleClrScr(c);
  RestoreConsole(c, saved);
  return true;
}

std::uint16_t ReadBiosKey(Pc& pc) { return PcReadKeyWord(pc); }

void Beep(Pc& pc, int hertz, int milliseconds) { PcTone(pc, hertz, milliseconds); }

}  // namespace nimbrel
