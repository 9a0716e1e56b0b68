// The main screen around the list window: the title bar on row 1, the
// command prompt on row 25, and start-up's first drawing of the whole
// screen.
#pragma once

#include <string_view>

#include "platform/pc.h"
#include "platform/short_string.h"
#include "state/line_table.h"

namespace nimbrel {

inline constexpr std::string_view kCommandPrompt =
    "`03E`08nter `03`08Command `0F(`0E?`08=`0EHelp`0F) `07:";

// The title bar shown on row 1 for a file: "`4F Nimbrel v1.2 " and the
// file's name and line count, 80 visible characters in white on red.
Text TitleBar(std::string_view fileName, int lineCount);
// Makes the whole screen the window and writes the command prompt at column
// 1 of row 25, clearing nothing; the caller selects the list window again.
void WriteCommandPrompt(Pc& pc);
// Start-up's one drawing of the whole screen, on a cleared screen: title
// bar, command prompt, then lines 1 to 23 (fewer for a shorter file) in the
// list window, which it leaves active.
void DrawFirstScreen(Pc& pc, const LineTable& lines, std::string_view fileName);

}  // namespace nimbrel
