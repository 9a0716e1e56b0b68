#include "mci/mci_expand.h"

namespace nimbrel {
Text ExpandMciCodes(std::string_view text) { return Text(text); }
}  // namespace nimbrel
