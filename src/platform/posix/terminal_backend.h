// The backend that presents the console on a real terminal and turns the
// terminal's keys into PC key words. The terminal is driven from its
// terminfo entry: the line's raw mode by hand, the program's own screen,
// the frames from the frame writer. The one thing asked of the terminal
// itself is whether it shows direct colour, where the entry and COLORTERM
// don't say (at the set-up, before the first screen; see terminal_caps.h).
//
// The terminal is set up at the first presentation (the first key read,
// pause or tone), so a program that ends before its first screen draws
// nothing on it and asks it nothing; it is given back on every way out (Close, exit, an uncaught
// exception, an end signal) and while a stop signal holds the program. The
// console is drawn at the terminal's top-left; a terminal smaller than
// 80x25 shows a notice instead until it is made big enough, and keys
// pressed meanwhile are dropped with a bell. A tone asked for while a
// typed key already waits is left out, so a held key never has the
// program fall behind the keyboard. Bracketed paste is on while
// the terminal is set up: pasted text reaches only a read that accepts it.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/backend.h"

namespace nimbrel {

// Thrown when the terminal cannot be set up after all: the program ends
// with status 1 and this report, the terminal untouched.
struct TerminalUnusable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Takes the end signals (SIGTERM, SIGHUP, SIGINT) from here on: each is
// only noted, and the backend's next presentation, key read, pause or tone
// ends the program through the ordinary exit path with EndSignal. The
// program's first instruction calls it, so that no signal during start-up
// (LANGUAGE.BAK half-written) kills it by the default action.
void TakeEndSignals();

class TerminalBackend : public Backend {
 public:
  TerminalBackend();
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  std::uint16_t ReadKeyWord(const Console& console, bool pasteAccepted) override;
  std::uint32_t PasteOfLastKey() const override;
  void Tone(const Console& console, int hertz, int milliseconds) override;
  void Pause(const Console& console, int milliseconds) override;
  void Present(const Console& console) override;
  void Prepare() override;
  bool CanRun(std::string& reason) override;
  void Close(const Console& console) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nimbrel
