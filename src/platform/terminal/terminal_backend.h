// The backend that presents the console on a real terminal through curses
// and turns the terminal's keys into PC key words.
#pragma once

#include <cstdint>
#include <string>

#include "platform/backend.h"

namespace nimbrel {

// Thrown out of a key read or pause when SIGTERM or SIGHUP arrived: the
// program ends with status 128 + number, writing nothing.
struct TerminalSignal {
  int number;
};

class TerminalBackend : public Backend {
 public:
  TerminalBackend();
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  std::uint16_t ReadKeyWord(const Console& console) override;
  void Tone(const Console& console, int hertz, int milliseconds) override;
  void Pause(const Console& console, int milliseconds) override;
  bool CanRun(std::string& reason) override;
  void Close(const Console& console) override;
};

}  // namespace nimbrel
