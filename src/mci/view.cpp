#include "mci/view.h"

namespace nimbrel {
void ViewCurrent(Pc&, const ListWindow&, const LineTable&, Scratch&) {}
}  // namespace nimbrel
