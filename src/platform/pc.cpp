/*
 * Key reads are layered: the line input uses the one-code read, which uses the key-word read, so
 * the insert state and the paste number are updated in one place. State that outlasts a call lives
 * in pc.keyboard.
 */
#include "platform/pc.h"

#include "platform/keys.h"

namespace nimbrel {

std::uint16_t PcReadKeyWord(Pc& pc) {
  std::uint16_t word = pc.backend->ReadKeyWord(pc.console, pc.keyboard.pasteAccepted);
  pc.keyboard.lastKeyPaste = pc.backend->PasteOfLastKey();
  if (word == ExtendedKey(kScanIns)) pc.keyboard.insertOn = !pc.keyboard.insertOn;
  return word;
}

std::uint8_t PcReadKey(Pc& pc) {
  // The owed scan code goes out before the backend is asked again: F1 gives 0, then 59 on the next
  // call.
  if (pc.keyboard.pendingScan >= 0) {
    auto scan = static_cast<std::uint8_t>(pc.keyboard.pendingScan);
    pc.keyboard.pendingScan = -1;
    return scan;
  }
  std::uint16_t word = PcReadKeyWord(pc);
  if (KeyChar(word) == 0) {
    pc.keyboard.pendingScan = KeyScan(word);
    return 0;
  }
  return KeyChar(word);
}

Text PcReadLine(Pc& pc) {
  const PasteAccepted paste(pc.keyboard);
  Text line;
  for (;;) {
    std::uint8_t ch = PcReadKey(pc);
    if (ch == 0) {
      // Without this second read the scan code would be taken for a character: Up's 72 would be
      // typed as "H".
      PcReadKey(pc);  // the extended key's scan code: ignored
    } else if (ch == kKeyEnter) {
      ConsoleWriteLn(pc.console);
      return line;
    } else if (ch == kKeyBackspace) {
      if (!line.Empty()) {
        line.Truncate(line.Length() - 1);
        ConsoleWrite(pc.console, "\b \b");
      }
    } else if (ch == kKeyEsc) {
      // Each round steps back, blanks one cell and steps back again, so the line must be cleared
      // only afterwards.
      for (std::size_t i = 0; i < line.Length(); ++i) ConsoleWrite(pc.console, "\b \b");
      line.Clear();
    } else if (ch >= 32 && line.Length() < kReadLineLimit) {
      line.Append(static_cast<char>(ch));
      ConsoleWriteChar(pc.console, ch);
    }
  }
}

void PcTone(Pc& pc, int hertz, int milliseconds) {
  pc.backend->Tone(pc.console, hertz, milliseconds);
}

void PcDelay(Pc& pc, int milliseconds) { pc.backend->Pause(pc.console, milliseconds); }

void HideCursor(Pc& pc) { ConsoleSetCursorShape(pc.console, kCursorHiddenStart, kCursorHiddenEnd); }

void ShowCursor(Pc& pc) { ConsoleSetCursorShape(pc.console, kCursorShownStart, kCursorShownEnd); }

}  // namespace nimbrel
