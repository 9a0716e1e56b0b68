// Previewing the current line as the board shows it.
#pragma once

#include "browser/list_window.h"

namespace nimbrel {

void ViewCurrent(Pc& pc, const ListWindow& list, const LineTable& lines, Scratch& scratch);

}  // namespace nimbrel
