#include "lifecycle/program.h"

namespace nimbrel {
int RunProgram(const std::vector<std::string>&, Pc&) { return 0; }
}  // namespace nimbrel
