// Editing the highlighted line in place.
#pragma once

#include "platform/pc.h"
#include "state/line_table.h"
#include "state/list_window.h"
#include "state/scratch.h"

namespace nimbrel {

void EditCurrent(Pc& pc, const ListWindow& list, LineTable& lines, Scratch& scratch);

}  // namespace nimbrel
