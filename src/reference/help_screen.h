// The key help page.
#pragma once

#include "browser/list_rows.h"

namespace nimbrel {

void ShowHelp(Pc& pc, const ListWindow& list, const LineTable& lines, Scratch& scratch);

}  // namespace nimbrel
