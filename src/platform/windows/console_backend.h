// The backend that presents the console in a Windows console window and
// turns the console's key events into PC key words (key_table.h).
//
// Where the console takes VT sequences (Windows 10 and later), the frames
// come from the terminal's frame writer, fed the console's fixed
// capabilities (console_vt_caps.h): only what changed goes out, the PC's
// colours as their exact RGB, blink as blink, on the console's own screen.
// Elsewhere (an older console, and Wine's, which takes the mode but shows
// the sequences as text) each changed row goes into the console's cells,
// the attribute byte as the console's own colour attribute (the PC's), with
// the console's palette and no blink.
//
// The console is taken at the first presentation and given back on every
// way out (Close, exit, an uncaught exception, a fault, an end): its input and output
// modes as found (QuickEdit and insert mode included), its cursor's size
// and visibility; its code pages are never changed,
// as every character goes in and out as UTF-16. A window smaller than 80x25
// shows a notice and keys are dropped with a bell until it is made larger;
// a larger one shows the screen at its top left. Tones go out as the
// terminal's bell where frames are VT sequences (Windows Terminal, an SSH
// client hear it), through Windows' tone call otherwise; a tone asked for
// while a typed key already waits is left out.
//
// Closing the console window, logging off and shutting down end the program
// as SIGHUP and SIGTERM do on Linux, and Ctrl+Break as SIGINT: EndSignal
// with 1, 15 and 2, exit statuses 129, 143 and 130.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/backend.h"

namespace nimbrel {

// The end numbers the console's control events are given, as the Linux
// signals of the same meaning.
inline constexpr int kEndHangUp = 1;      // the console window closed
inline constexpr int kEndInterrupt = 2;   // Ctrl+Break (or Ctrl+C sent by another program)
inline constexpr int kEndTerminate = 15;  // logoff, shutdown

// The control event (CTRL_C_EVENT .. CTRL_SHUTDOWN_EVENT: 0, 1, 2, 5, 6)
// as its end number, 0 for an unknown one; whether the system ends the
// process once the handler returns (then the handler waits for the
// program's own end).
int EndNumberOfControlEvent(unsigned long event);
bool ControlEventEndsProcess(unsigned long event);

// Takes the console's control events (Ctrl+Break, the window closed,
// logoff, shutdown) from here on: each is only noted, and the backend's
// next presentation, key read, pause or tone ends the program through the
// ordinary exit path with EndSignal. The program's first instruction calls
// it, so that no event during start-up (LANGUAGE.BAK half-written) kills it
// by the system's default action.
void TakeEndSignals();
// The end number of a control event noted and not yet acted on, 0 when
// none: what a wait outside the backend (a save's) gives way to.
int PendingEnd();

// Writes a line of UTF-8 text to standard error: as UTF-16 where it is a
// console, so a file name in any script reads right whatever the console's
// code page; as the bytes elsewhere.
void WriteErrorLine(const std::string& utf8);

// The console's mode calls, which the backend makes through this seam so a
// test can see what it asks of a console that it cannot watch itself.
struct ConsoleModeCalls {
  int (*get)(void* handle, unsigned long* mode);
  int (*set)(void* handle, unsigned long mode);
};
// The calls in use (Windows' own unless a test put others in); gives the
// ones before.
ConsoleModeCalls UseConsoleModeCalls(ConsoleModeCalls calls);

// The input mode to give back for the mode found at the start: the same,
// with the flag that makes the console take its QuickEdit and insert bits
// as given, since taking the console turned both off.
unsigned long RestoredInputMode(unsigned long found);

// Thrown when the console cannot be taken after all: the program ends with
// status 1 and this report.
struct ConsoleUnusable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ConsoleBackend : public Backend {
 public:
  ConsoleBackend();
  ~ConsoleBackend() override;
  ConsoleBackend(const ConsoleBackend&) = delete;
  ConsoleBackend& operator=(const ConsoleBackend&) = delete;

  std::uint16_t ReadKeyWord(const Console& console, bool pasteAccepted) override;
  std::uint32_t PasteOfLastKey() const override;
  void Tone(const Console& console, int hertz, int milliseconds) override;
  void Pause(const Console& console, int milliseconds) override;
  void Present(const Console& console) override;
  bool CanRun(std::string& reason) override;
  void Close(const Console& console) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nimbrel
