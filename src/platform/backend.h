// The seam between the emulated PC and whatever shows it.
//
// A backend presents the console as it stands and supplies keys, tones and
// pauses. The terminal backend draws on a terminal; the memory backend
// replays scripted keys and pastes and records what it was asked to do, for
// tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/console.h"

namespace nimbrel {

// Thrown out of a key read or pause when the program is told to end
// (SIGTERM, SIGHUP, SIGINT): it unwinds unsaved and ends with status 128 +
// number. A test or fuzz backend throws it to end a run at a chosen key.
struct EndSignal {
  EndSignal(int signalNumber, std::string endReport = {})
      : number(signalNumber), report(std::move(endReport)) {}
  int number;
  // What the program has to say on the way out (the rescue file, or that
  // none could be written), for standard error once the terminal is back.
  std::string report;
  // Ended in the middle of a rewrite in place, once its first byte was
  // down: the file may hold part of the new lines.
  bool damaged = false;
  // A rescue file that holds the lines already (the copy a rewrite in
  // place keeps first), "" when none: the way out writes no other.
  std::string rescued;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Waits for a key and gives its BIOS key word (scan code high, character
  // low, 0 for an extended key). The console is shown first, unless further
  // keys are already waiting, so a burst of keys is drawn once.
  //
  // Pasted text is never a command. With pasteAccepted, its characters come
  // as typed characters, each a CP437 code for which IsPastedCharacter
  // holds (line ends, tabs and other control characters are dropped);
  // without it, a paste is dropped whole.
  virtual std::uint16_t ReadKeyWord(const Console& console, bool pasteAccepted) = 0;
  // Which paste the key that ReadKeyWord last gave came from: the pastes
  // are numbered from 1 as they arrive; 0 for a typed key.
  virtual std::uint32_t PasteOfLastKey() const { return 0; }
  // Sounds a tone of the given pitch for the given time: start, wait, stop.
  virtual void Tone(const Console& console, int hertz, int milliseconds) = 0;
  // Shows the console, then waits.
  virtual void Pause(const Console& console, int milliseconds) = 0;
  // Shows the console as it stands, now, without waiting: for the moment
  // before a slow step that the operator should not be kept from seeing.
  virtual void Present(const Console& console) { (void)console; }
  // Gets ready to present, where that takes a while: a terminal asked
  // what it can show answers while the caller goes on. Present does it
  // too where it has not been done.
  virtual void Prepare() {}
  // Whether the program can run here at all; when not, reason says why.
  virtual bool CanRun(std::string& reason) {
    (void)reason;
    return true;
  }
  // Ends the presentation: undoes every terminal mode and leaves the
  // console's text, from the top row down to the cursor's row, visible as
  // ordinary output, as the PC left its screen when a program ended.
  virtual void Close(const Console& console) { (void)console; }
};

}  // namespace nimbrel
