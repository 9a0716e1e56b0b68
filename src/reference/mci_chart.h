// The MCI code reference chart, paged through the list window.
#pragma once

#include <span>

#include "platform/pc.h"
#include "reference/mci_chart_table.h"
#include "state/line_table.h"
#include "state/list_window.h"
#include "state/scratch.h"

namespace nimbrel {

void ShowMciChart(Pc& pc, const ListWindow& list, const LineTable& lines, Scratch& scratch);

// Writes chart lines from the cursor, each as its coded part through the
// colour writer, its plain part as it stands and a line end. The screen, the
// cursor and the attribute end exactly as writing them one by one leaves
// them.
void WriteMciChartLines(Console& c, std::span<const MciChartLine> lines);

}  // namespace nimbrel
