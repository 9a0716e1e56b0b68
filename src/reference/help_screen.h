// The key help page.
#pragma once

#include "platform/pc.h"
#include "state/line_table.h"
#include "state/list_window.h"
#include "state/scratch.h"

namespace nimbrel {

void ShowHelp(Pc& pc, const ListWindow& list, const LineTable& lines, Scratch& scratch);

}  // namespace nimbrel
