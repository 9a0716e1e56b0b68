// The backend that presents the console on a real terminal through curses
// and turns the terminal's keys into PC key words.
//
// Curses starts at the first presentation (the first key read, pause or
// tone), so a program that ends before its first screen never touches the
// terminal. The console is drawn at the terminal's top-left; a terminal
// smaller than 80x25 shows a notice instead until it is made big enough, and
// keys pressed meanwhile are dropped with a bell. Bracketed paste is on
// while curses runs: pasted text reaches only a read that accepts it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/backend.h"

namespace nimbrel {

// Thrown out of a key read or pause when SIGTERM or SIGHUP arrived.
using TerminalSignal = EndSignal;

class TerminalBackend : public Backend {
 public:
  TerminalBackend();
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  std::uint16_t ReadKeyWord(const Console& console, bool pasteAccepted) override;
  void Tone(const Console& console, int hertz, int milliseconds) override;
  void Pause(const Console& console, int milliseconds) override;
  void Present(const Console& console) override;
  bool CanRun(std::string& reason) override;
  void Close(const Console& console) override;

 private:
  struct State;  // curses stays out of this header
  std::unique_ptr<State> state_;
};

}  // namespace nimbrel
