// The emulated PC the program runs on: its console, its keyboard state and
// the backend that shows the one and feeds the other. Every procedure that
// draws or reads keys takes a Pc.
#pragma once

#include <cstdint>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/short_string.h"

namespace nimbrel {

struct Keyboard {
  // Scan code still owed by the one-code read after it gave the 0 of an
  // extended key; -1 when none is owed.
  int pendingScan = -1;
  // The insert state of the keyboard status byte; Ins toggles it.
  bool insertOn = false;
  // Whether pasted text is typed now: only while the line editor or the
  // line input reads. Anywhere else a paste is dropped whole.
  bool pasteAccepted = false;
  // The paste the last key read came from (numbered from 1), 0 when it was
  // typed: the line editor gives a paste that doesn't fit one tone.
  std::uint32_t lastKeyPaste = 0;
};

struct Pc {
  Console console;
  Keyboard keyboard;
  Backend* backend = nullptr;
};

// Takes pasted text as typed characters for as long as it lives, and puts
// the keyboard's earlier setting back on every way out.
class PasteAccepted {
 public:
  explicit PasteAccepted(Keyboard& keyboard)
      : keyboard_(keyboard), before_(keyboard.pasteAccepted) {
    keyboard_.pasteAccepted = true;
  }
  ~PasteAccepted() { keyboard_.pasteAccepted = before_; }
  PasteAccepted(const PasteAccepted&) = delete;
  PasteAccepted& operator=(const PasteAccepted&) = delete;

 private:
  Keyboard& keyboard_;
  bool before_;
};

// BIOS key read: waits for a key and gives its key word. Ins toggles the
// insert state as the BIOS does, and is also given to the caller.
std::uint16_t PcReadKeyWord(Pc& pc);

// One-code read, no echo: a typed character gives its code; an extended key
// gives 0, and the next call gives its scan code without waiting.
std::uint8_t PcReadKey(Pc& pc);

// Line input with echo at the cursor: Backspace erases the last character,
// Esc erases the whole line, Enter ends it (echoed as a line end), extended
// keys and other control characters are ignored, at most 126 characters are
// taken. A paste is typed into the line; it never ends it.
Text PcReadLine(Pc& pc);

inline constexpr int kReadLineLimit = 126;

void PcTone(Pc& pc, int hertz, int milliseconds);
void PcDelay(Pc& pc, int milliseconds);

// The cursor-shape service with the program's two shapes.
void HideCursor(Pc& pc);
void ShowCursor(Pc& pc);

}  // namespace nimbrel
