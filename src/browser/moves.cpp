#include "browser/moves.h"

namespace nimbrel {
void MoveUp(Pc&, ListWindow&, const LineTable&, Scratch&) {}
void MoveDown(Pc&, ListWindow&, const LineTable&, Scratch&) {}
void PageUp(Pc&, ListWindow&, const LineTable&, Scratch&) {}
void PageDown(Pc&, ListWindow&, const LineTable&, Scratch&) {}
}  // namespace nimbrel
