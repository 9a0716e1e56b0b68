// Start-up, the command loop and shut-down.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "browser/list_window.h"
#include "lifecycle/line_table.h"
#include "platform/pc.h"

namespace nimbrel {

// Called after every command the loop dispatches, with the code that
// selected it (upper-cased) and the state the command left, and once more
// with Esc when the loop ends: lets a checker watch the program run.
using CommandWatcher = std::function<void(std::uint8_t code, const Pc& pc,
                                          const ListWindow& list, const LineTable& lines)>;

// Runs the program on the arguments after the program name and gives its
// exit status. A failed file operation throws FileError; a refused file
// throws FileRefused.
int RunProgram(const std::vector<std::string>& args, Pc& pc,
               const CommandWatcher& watcher = {});

}  // namespace nimbrel
