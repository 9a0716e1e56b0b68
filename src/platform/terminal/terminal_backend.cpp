#include "platform/terminal/terminal_backend.h"

#include <unistd.h>

// Placeholder until the curses presenter lands: reads raw bytes.
namespace nimbrel {
TerminalBackend::TerminalBackend() = default;
TerminalBackend::~TerminalBackend() = default;
std::uint16_t TerminalBackend::ReadKeyWord(const Console&) {
  unsigned char byte = 27;
  if (read(0, &byte, 1) != 1) return 27;
  return byte;
}
void TerminalBackend::Tone(const Console&, int, int) {}
void TerminalBackend::Pause(const Console&, int milliseconds) { usleep(milliseconds * 1000); }
bool TerminalBackend::CanRun(std::string&) { return true; }
void TerminalBackend::Close(const Console&) {}
}  // namespace nimbrel
