// Editing the highlighted line in place.
#pragma once

#include "browser/list_rows.h"

namespace nimbrel {

void EditCurrent(Pc& pc, const ListWindow& list, LineTable& lines, Scratch& scratch);

}  // namespace nimbrel
