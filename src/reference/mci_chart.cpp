#include "reference/mci_chart.h"

namespace nimbrel {
void ShowMciChart(Pc&, const ListWindow&, const LineTable&, Scratch&) {}
}  // namespace nimbrel
