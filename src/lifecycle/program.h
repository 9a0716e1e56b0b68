// Start-up, the command loop and shut-down.
#pragma once

#include <string>
#include <vector>

#include "platform/pc.h"

namespace nimbrel {

// Runs the program on the arguments after the program name and gives its
// exit status. A failed file operation throws FileError; a refused file
// throws FileRefused.
int RunProgram(const std::vector<std::string>& args, Pc& pc);

}  // namespace nimbrel
