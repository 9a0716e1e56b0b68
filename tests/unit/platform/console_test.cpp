/*
 * Drives the emulated text console and keyboard through their public functions and checks the
 * cells, cursor and bell count they leave. Most tests set a window, place the cursor, act, and
 * then look at the screen both inside the window and just outside it. ConsoleGotoXY, ConsoleWhereX
 * and ConsoleWhereY count from the window's corner, while ConsoleCell, cursorColumn and cursorRow
 * count from the screen's, all starting at 1. Where an operation handles many cells at once, its
 * result is compared with a second console driven one step at a time. The keyboard tests queue
 * keys in a MemoryBackend and read them through a Pc.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/keys.h"
#include "platform/memory_backend.h"
#include "platform/pc.h"

namespace nimbrel {
namespace {

// On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an empty
// string.
std::string Trimmed(const Console& c, int row) {
  std::string text = ConsoleRowText(c, row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(Console, RefusesWindowThatDoesNotFit) {
  Console c;
  ASSERT_TRUE(ConsoleWindow(c, 1, 2, 80, 24));
  ConsoleGotoXY(c, 5, 3);
  // In turn: 50 rows on a 25-row screen, a left edge of 0, a right edge left of the left one, and
  // a column 81.
  for (auto [l, t, r, b] : {std::array{1, 1, 80, 50}, std::array{0, 1, 80, 25},
                            std::array{10, 5, 9, 6}, std::array{1, 1, 81, 25}}) {
    EXPECT_FALSE(ConsoleWindow(c, l, t, r, b));
  }
  // A refused call must change nothing: the earlier window and the cursor in it both stay.
  EXPECT_EQ(c.windowTop, 2);
  EXPECT_EQ(c.windowBottom, 24);
  EXPECT_EQ(ConsoleWhereX(c), 5);
  EXPECT_EQ(ConsoleWhereY(c), 3);
}

TEST(Console, PositionsAreWindowRelative) {
  Console c;
  ConsoleWindow(c, 11, 6, 20, 8);
  ConsoleGotoXY(c, 2, 3);
  // Column 11 + 2 - 1 = 12 and row 6 + 3 - 1 = 8.
  EXPECT_EQ(c.cursorColumn, 12);
  EXPECT_EQ(c.cursorRow, 8);
  ConsoleGotoXY(c, 11, 1);  // outside the window: ignored
  EXPECT_EQ(ConsoleWhereX(c), 2);
}

TEST(Console, WritingWrapsAndScrollsInsideTheWindow) {
  Console c;
  ConsoleWindow(c, 1, 1, 80, 25);
  ConsoleGotoXY(c, 1, 25);
  ConsoleWrite(c, "bottom");
  // The cursor stood at screen column 7 after "bottom"; the rows expected below hold only if the
  // text starts in the new window's first column.
  ConsoleWindow(c, 11, 2, 15, 3);
  c.attr = 0x1F;
  ConsoleWrite(c, "abcdefghijklm");
  // Five columns a row: "abcde" scrolled out, "fghij" moved up, "klm" below.
  EXPECT_EQ(Trimmed(c, 2), std::string(10, ' ') + "fghij");
  EXPECT_EQ(Trimmed(c, 3), std::string(10, ' ') + "klm");
  // "klm" fills columns 11 to 13, so no letter was written to column 14 and its attribute can only
  // come from the scroll.
  EXPECT_EQ(ConsoleCell(c, 14, 3).attr, 0x1F);  // the blank row scrolled in
  EXPECT_EQ(Trimmed(c, 25), "bottom");          // outside the window: untouched
  EXPECT_EQ(ConsoleWhereX(c), 4);
  EXPECT_EQ(ConsoleWhereY(c), 2);
}

// The wrap comes with the 80th character itself and does not wait for an 81st.
TEST(Console, FullRowWrapsAtOnce) {
  Console c;
  ConsoleWrite(c, std::string(80, '-'));
  EXPECT_EQ(c.cursorRow, 2);
  EXPECT_EQ(c.cursorColumn, 1);
}

TEST(Console, ControlCharactersAreActedOn) {
  Console c;
  ConsoleWindow(c, 1, 2, 80, 24);
  ConsoleWrite(c, "abc\x07");
  EXPECT_EQ(c.bellCount, 1u);
  // The bell is counted but takes no cell, so the cursor stands just behind "abc".
  EXPECT_EQ(ConsoleWhereX(c), 4);
  ConsoleWrite(c, "\b\bX");  // back over "c" and "b"
  // Backspace only moves the cursor: "c" is still there after X replaces "b".
  EXPECT_EQ(Trimmed(c, 2), "aXc");
  ConsoleWrite(c, "\nY");  // down one row, same column
  EXPECT_EQ(Trimmed(c, 3), "  Y");
  ConsoleWrite(c, "\rZ");
  EXPECT_EQ(Trimmed(c, 3), "Z Y");
  ConsoleGotoXY(c, 1, 1);
  ConsoleWrite(c, "\b");  // not past the left edge
  EXPECT_EQ(ConsoleWhereX(c), 1);
  // Window row 23 is screen row 24, the last one of this window, so "Z Y" moves from screen row 3
  // to 2.
  ConsoleGotoXY(c, 7, 23);
  ConsoleWrite(c, "\n");  // line feed on the bottom row scrolls
  EXPECT_EQ(Trimmed(c, 2), "Z Y");
  EXPECT_EQ(ConsoleWhereX(c), 7);
  EXPECT_EQ(ConsoleWhereY(c), 23);
}

// A text written at once lands as its bytes written one by one would, in
// windows narrow and full-width, control characters, wraps and scrolls
// included.
TEST(Console, WritingATextActsAsWritingItsBytes) {
  // The last window is one column wide, so each printed character wraps at once.
  const int windows[][4] = {{1, 1, 80, 25}, {1, 2, 80, 24}, {5, 3, 12, 6}, {80, 1, 80, 25}};
  std::uint32_t seed = 1;
  for (const auto& w : windows) {
    for (int round = 0; round < 40; ++round) {
      std::string text;
      for (int i = 0; i < 300; ++i) {
        // A fixed seed makes the texts the same on every run, and it carries on between rounds so
        // that they differ. The unsigned product wraps by definition, and the higher bits are
        // taken because the low bits of such a generator repeat quickly.
        seed = seed * 1103515245 + 12345;
        const std::uint8_t pick = static_cast<std::uint8_t>(seed >> 16);
        // Raises the share of control characters: a pick of 36 divides by 9 and 36 % 4 = 0 gives a
        // bell, 9 gives a backspace.
        text += (pick % 9 == 0) ? "\a\b\n\r"[pick % 4] : static_cast<char>(pick);
      }
      Console whole, byBytes;
      for (Console* c : {&whole, &byBytes}) {
        ASSERT_TRUE(ConsoleWindow(*c, w[0], w[1], w[2], w[3]));
        ConsoleGotoXY(*c, 1 + round % (w[2] - w[0] + 1), 1);
        ConsoleSetAttr(*c, static_cast<std::uint8_t>(round));
      }
      ConsoleWrite(whole, text);
      // The cast keeps bytes from 0x80 up from turning negative where char is signed.
      for (char ch : text) ConsoleWriteChar(byBytes, static_cast<std::uint8_t>(ch));
      EXPECT_EQ(whole.cells, byBytes.cells) << w[0] << "," << w[1] << " round " << round;
      EXPECT_EQ(whole.cursorColumn, byBytes.cursorColumn);
      EXPECT_EQ(whole.cursorRow, byBytes.cursorRow);
      EXPECT_EQ(whole.bellCount, byBytes.bellCount);
    }
  }
}

TEST(Console, InsertAndDeleteRowStayInTheWindow) {
  Console c;
  for (int row = 1; row <= 25; ++row) {
    ConsoleGotoXY(c, 1, row);
    ConsoleWriteChar(c, static_cast<std::uint8_t>('A' + row - 1));
  }
  ConsoleWindow(c, 1, 2, 80, 24);
  c.attr = 0x4F;
  // Window row 2 is screen row 3, which holds "C".
  ConsoleGotoXY(c, 3, 2);
  ConsoleInsLine(c);
  EXPECT_EQ(Trimmed(c, 3), "");
  EXPECT_EQ(ConsoleCell(c, 1, 3).attr, 0x4F);
  EXPECT_EQ(Trimmed(c, 4), "C");
  EXPECT_EQ(Trimmed(c, 24), "W");  // X fell off the window's bottom
  EXPECT_EQ(Trimmed(c, 25), "Y");
  EXPECT_EQ(ConsoleWhereX(c), 3);
  ConsoleGotoXY(c, 1, 1);
  ConsoleDelLine(c);
  EXPECT_EQ(Trimmed(c, 1), "A");
  EXPECT_EQ(Trimmed(c, 2), "");  // the inserted row moved up
  EXPECT_EQ(Trimmed(c, 3), "C");
  EXPECT_EQ(Trimmed(c, 24), "");
  EXPECT_EQ(Trimmed(c, 25), "Y");
}

// A scroll by n rows is n line feeds on the window's bottom row, the cursor
// left where it was; n of the window's height or more blanks it.
TEST(Console, ScrollingUpByRowsActsAsLineFeedsAtTheBottom) {
  const int windows[][4] = {{1, 1, 80, 25}, {1, 2, 80, 24}, {5, 3, 12, 6}, {1, 25, 80, 25}};
  for (const auto& w : windows) {
    const int height = w[3] - w[1] + 1;
    // Counts of -1 and 0 must do nothing, as the feeding loop below then never runs; height + 1
    // goes past a full blanking.
    for (int rows = -1; rows <= height + 1; ++rows) {
      Console scrolled;
      for (int row = 1; row <= kScreenRows; ++row) {
        for (int x = 1; x <= kScreenColumns; ++x) {
          // The attribute grows by 5 a row and reaches at most 80 + 125 = 205, so it fits a byte
          // and tells the rows of a column apart.
          ConsoleCell(scrolled, x, row) = Cell{static_cast<std::uint8_t>('A' + (x + row) % 26),
                                               static_cast<std::uint8_t>(x + 5 * row)};
        }
      }
      ASSERT_TRUE(ConsoleWindow(scrolled, w[0], w[1], w[2], w[3]));
      ConsoleSetAttr(scrolled, 0x4E);
      ConsoleGotoXY(scrolled, 2, 1);
      // Copied only after the window, attribute and cursor are set, so both consoles start out
      // equal.
      Console fed = scrolled;
      ConsoleScrollUp(scrolled, rows);
      ConsoleGotoXY(fed, 2, height);
      for (int i = 0; i < rows; ++i) ConsoleWriteChar(fed, kLineFeed);
      EXPECT_EQ(scrolled.cells, fed.cells) << w[1] << "," << w[3] << " by " << rows;
      EXPECT_EQ(ConsoleWhereX(scrolled), 2);
      EXPECT_EQ(ConsoleWhereY(scrolled), 1);
    }
  }
}

TEST(Console, ClearsUseTheCurrentAttribute) {
  Console c;
  ConsoleWindow(c, 1, 2, 80, 24);
  c.attr = 0x1F;
  ConsoleClrScr(c);
  EXPECT_EQ(ConsoleCell(c, 80, 24).attr, 0x1F);
  EXPECT_EQ(ConsoleCell(c, 1, 1).attr, kAttrNormal);
  ConsoleWrite(c, "hello");
  ConsoleGotoXY(c, 3, 1);
  c.attr = 0x07;
  ConsoleClrEol(c);
  // The cell under the cursor is blanked too, leaving just the two letters before column 3.
  EXPECT_EQ(Trimmed(c, 2), "he");
  EXPECT_EQ(ConsoleWhereX(c), 3);
}

// From every column of windows of every width class, the row is blanked to
// the window's edge and nothing else changes.
TEST(Console, ClearingToTheEndOfTheRowStopsAtTheWindowsEdges) {
  const int windows[][2] = {{1, 80}, {1, 79}, {3, 5}, {10, 10}, {7, 26}, {61, 80}};
  for (const auto& w : windows) {
    for (int from = 1; from <= w[1] - w[0] + 1; ++from) {
      Console c;
      for (int x = 1; x <= kScreenColumns; ++x) {
        ConsoleCell(c, x, 4) = Cell{static_cast<std::uint8_t>('a' + x % 26), 0x1E};
      }
      ConsoleWindow(c, w[0], 2, w[1], 6);
      ConsoleGotoXY(c, from, 3);
      ConsoleSetAttr(c, 0x5A);
      ConsoleClrEol(c);
      for (int x = 1; x <= kScreenColumns; ++x) {
        // In the window from 7 to 26, starting at its column 4 blanks screen columns 10 to 26.
        const bool blanked = x >= w[0] + from - 1 && x <= w[1];
        const Cell want =
            blanked ? Cell{' ', 0x5A} : Cell{static_cast<std::uint8_t>('a' + x % 26), 0x1E};
        ASSERT_EQ(ConsoleCell(c, x, 4), want)
            << w[0] << "-" << w[1] << " from " << from << ": " << x;
      }
    }
  }
}

TEST(Console, GlyphsAreNotActedOnAndDoNotWrap) {
  Console c;
  ConsoleWindow(c, 1, 24, 79, 24);
  // Four control codes and 80 letters are 84 bytes for a row of 79 columns, so the text runs past
  // the edge.
  ConsoleWriteGlyphs(c, std::string("\x07\x08\x0a\x0d", 4) + std::string(80, 'x'));
  EXPECT_EQ(c.bellCount, 0u);
  EXPECT_EQ(ConsoleCell(c, 1, 24).ch, 7);
  EXPECT_EQ(ConsoleCell(c, 4, 24).ch, 13);
  EXPECT_EQ(ConsoleCell(c, 79, 24).ch, 'x');
  EXPECT_EQ(ConsoleCell(c, 80, 24).ch, ' ');
  EXPECT_EQ(c.cursorRow, 24);
}

// Glyphs of every count from every column land as written one by one: each
// byte in the cursor's cell, the cursor moving right until the edge.
TEST(Console, GlyphsOfAnyLengthLandAsWrittenOneByOne) {
  const int windows[][2] = {{1, 80}, {5, 40}, {80, 80}};
  std::string bytes;
  // 37 is odd, so the 90 bytes all differ and a shifted or missing one shows; 90 also exceeds the
  // widest row.
  for (int i = 0; i < 90; ++i) bytes += static_cast<char>(i * 37 % 256);
  for (const auto& w : windows) {
    for (int from = 1; from <= w[1] - w[0] + 1; from += 3) {
      for (std::size_t length = 0; length <= bytes.size(); length += 5) {
        Console whole, oneByOne;
        for (Console* c : {&whole, &oneByOne}) {
          ConsoleWindow(*c, w[0], 3, w[1], 9);
          ConsoleGotoXY(*c, from, 4);
          ConsoleSetAttr(*c, 0x3D);
        }
        const std::string_view text = std::string_view(bytes).substr(0, length);
        ConsoleWriteGlyphs(whole, text);
        for (char ch : text) {
          ConsoleCell(oneByOne, oneByOne.cursorColumn, oneByOne.cursorRow) =
              Cell{static_cast<std::uint8_t>(ch), oneByOne.attr};
          // The byte at the edge is written, the rest are dropped and the cursor stays there. With
          // edge 40 and a start at screen column 38, five bytes leave three.
          if (oneByOne.cursorColumn == oneByOne.windowRight) break;
          ++oneByOne.cursorColumn;
        }
        ASSERT_EQ(whole.cells, oneByOne.cells) << w[0] << " from " << from << ", " << length;
        ASSERT_EQ(whole.cursorColumn, oneByOne.cursorColumn) << w[0] << " from " << from;
        ASSERT_EQ(whole.cursorRow, oneByOne.cursorRow);
      }
    }
  }
}

TEST(Keyboard, ExtendedKeysComeAsZeroThenScanCode) {
  MemoryBackend keys;
  Pc pc;
  pc.backend = &keys;
  keys.Type("a").Extended(kScanDown).Extended(kScanIns).Type("b");
  EXPECT_EQ(PcReadKey(pc), 'a');
  EXPECT_EQ(PcReadKey(pc), 0);
  EXPECT_EQ(PcReadKey(pc), kScanDown);
  bool before = pc.keyboard.insertOn;
  EXPECT_EQ(PcReadKey(pc), 0);
  // The state has already changed when the leading zero is returned, before the scan code is
  // fetched.
  EXPECT_EQ(pc.keyboard.insertOn, !before);  // Ins toggles the insert state
  EXPECT_EQ(PcReadKey(pc), kScanIns);
  EXPECT_EQ(PcReadKey(pc), 'b');
  // Six calls but four keys: the second half of an extended key is held in the Pc and takes no
  // further read from the backend.
  EXPECT_EQ(keys.keyReads, 4);
}

TEST(Keyboard, LineInputEchoesAndEdits) {
  MemoryBackend keys;
  Pc pc;
  pc.backend = &keys;
  ConsoleWindow(pc.console, 1, 25, 80, 25);
  keys.Type("abc\bd").Extended(kScanLeft).Type("\x1bxy\x01z\r");
  Text line = PcReadLine(pc);
  // Nothing typed up to Esc (\x1b) survives, and the control character \x01 adds nothing between
  // "xy" and "z".
  EXPECT_EQ(line, "xyz");
  // The final line end scrolls the one-row window.
  EXPECT_EQ(Trimmed(pc.console, 25), "");

  // Characters beyond the limit are dropped, yet Enter still ends the line.
  keys.Type(std::string(130, 'q') + "\r");
  EXPECT_EQ(PcReadLine(pc).Length(), static_cast<std::size_t>(kReadLineLimit));
}

}  // namespace
}  // namespace nimbrel
