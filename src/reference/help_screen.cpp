#include "reference/help_screen.h"

namespace nimbrel {
void ShowHelp(Pc&, const ListWindow&, const LineTable&, Scratch&) {}
}  // namespace nimbrel
