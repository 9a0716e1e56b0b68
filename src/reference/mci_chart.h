// The MCI code reference chart, paged through the list window.
#pragma once

#include "platform/pc.h"
#include "state/line_table.h"
#include "state/list_window.h"
#include "state/scratch.h"

namespace nimbrel {

void ShowMciChart(Pc& pc, const ListWindow& list, const LineTable& lines, Scratch& scratch);

}  // namespace nimbrel
