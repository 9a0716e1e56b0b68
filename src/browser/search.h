// Finding a line: the search dialogue on row 25 and the window placed
// around the match.
#pragma once

#include "browser/list_window.h"

namespace nimbrel {

void SearchLines(Pc& pc, ListWindow& list, const LineTable& lines, Scratch& scratch);
// Places the window around matching line L and redraws the list.
void CenterOnMatch(Pc& pc, ListWindow& list, const LineTable& lines, Scratch& scratch, int L);

}  // namespace nimbrel
