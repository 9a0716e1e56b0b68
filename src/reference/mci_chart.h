// The MCI code reference chart, paged through the list window.
#pragma once

#include "browser/list_rows.h"

namespace nimbrel {

void ShowMciChart(Pc& pc, const ListWindow& list, const LineTable& lines, Scratch& scratch);

}  // namespace nimbrel
