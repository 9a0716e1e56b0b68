// The real program on a pseudo-terminal: start-up, bytes per key, the
// burst, memory and CPU of a scripted session; nano and vim on the same
// file in the same run, interleaved with it, for the ratios.
#pragma once

#include <string>
#include <vector>

#include "bench_table.h"

namespace nimbrel::bench {

struct TerminalBenchOptions {
  std::string binary;   // the program
  std::string compare;  // another build of it, measured beside it ("": none)
  std::string probe;    // nimbrel_spawn_probe
  std::string floor;    // nimbrel_exec_floor
  std::string scratch;  // where the language files are written
  std::string sample;   // the bundled sample language file
  int startRuns = 45;
  int sessionRuns = 15;
  bool peers = true;       // run nano and vim beside the program
  bool dump = false;       // print the bytes of one move of each kind
  bool startOnly = false;  // the start-up figures alone
};

// The figures; the peers' names and command lines go into the heading.
std::vector<Figure> RunTerminalBench(const TerminalBenchOptions& options, RunHeading& heading);

}  // namespace nimbrel::bench
