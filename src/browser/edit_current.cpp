#include "browser/edit_current.h"

namespace nimbrel {
void EditCurrent(Pc&, const ListWindow&, LineTable&, Scratch&) {}
}  // namespace nimbrel
