// The real program on a pseudo-terminal: start-up, bytes per key, the
// burst, memory and CPU of a scripted session.
#pragma once

#include <string>
#include <vector>

#include "bench_table.h"

namespace nimbrel::bench {

struct TerminalBenchOptions {
  std::string binary;  // the program
  std::string probe;   // nimbrel_spawn_probe
  std::string floor;   // nimbrel_exec_floor
  std::string scratch; // where the language files are written
  int startRuns = 30;
  int sessionRuns = 10;
  bool dump = false;   // print the bytes of one move of each kind
};

std::vector<Figure> RunTerminalBench(const TerminalBenchOptions& options);

}  // namespace nimbrel::bench
