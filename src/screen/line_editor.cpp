#include "screen/line_editor.h"

namespace nimbrel {
bool EditLine(Pc&, Text&, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {
  return true;
}
std::uint16_t ReadBiosKey(Pc& pc) { return PcReadKeyWord(pc); }
void Beep(Pc& pc, int hertz, int milliseconds) { PcTone(pc, hertz, milliseconds); }
}  // namespace nimbrel
