#include "screen/color_writer.h"

namespace nimbrel {
void WriteColored(Console& console, std::string_view text) { ConsoleWrite(console, text); }
Text StripColorCodes(std::string_view text) { return Text(text); }
std::int16_t ColorCodeWidth(std::string_view) { return 0; }
Text UpperText(std::string_view text) { return Text(text); }
}  // namespace nimbrel
