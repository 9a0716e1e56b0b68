// Previewing the current line as the board shows it.
#pragma once

#include <string_view>

#include "platform/pc.h"
#include "state/line_table.h"
#include "state/list_window.h"
#include "state/scratch.h"

namespace nimbrel {

// Slides the list out of the window, shows the current line under a header
// until one key code is read, then redraws the list. An extended key's scan
// code stays pending for the command loop. Does nothing for an empty file.
void ViewCurrent(Pc& pc, const ListWindow& list, const LineTable& lines, Scratch& scratch);

// The display text of a line: "~SG", "~SR" and "~SM" (upper case only)
// become bell, carriage return and carriage return + line feed, everything
// else is copied; then a comment, script or display-file line becomes its
// note. Cut at 255 characters.
Text ViewDisplayText(std::string_view line);
// What the preview hands the colour writer: "`07", the display text from its
// sixth character on, "`07", cut at 255 characters as a whole.
Text ViewShownText(std::string_view displayText);

}  // namespace nimbrel
