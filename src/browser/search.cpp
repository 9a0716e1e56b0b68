#include "browser/search.h"

namespace nimbrel {
void SearchLines(Pc&, ListWindow&, const LineTable&, Scratch&) {}
void CenterOnMatch(Pc&, ListWindow&, const LineTable&, Scratch&, int) {}
}  // namespace nimbrel
