// The benches: micro benchmarks of the row builders, the search and the
// file passes, then the real program on a pseudo-terminal; one table of
// every figure at the end, with nano's and vim's beside the program's.
//
//   nimbrel_bench [--micro-only | --terminal-only | --start-only] [--quick] [--no-peers]
//                 [--runs=N] [--start-runs=N] [--session-runs=N] [--dump]
//                 [--scratch=DIR] [--binary=PROGRAM] [--compare=PROGRAM]
//                 [Google Benchmark options]
//   nimbrel_bench --write-sample=FILE   (writes the 2000-line sample file)
//   nimbrel_bench --write-dense=FILE    (writes the 2000-line file of denser lines)
//
// --quick: few runs of everything, for trying a change; --runs=N sets both
// the start-up and the session counts (45 and 15 unless told). The exit
// status is 2 while a target is missed. --start-only: the first screens
// alone, on terminals that answer at once, late and never.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_table.h"
#include "language_sample.h"
#include "terminal_bench.h"

namespace nimbrel::bench {
namespace {

// Keeps every run the console reporter prints, for the closing table.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) collected.push_back(run);
  }
  std::vector<Run> collected;
};

const char* BigOName(benchmark::BigO o) {
  switch (o) {
    case benchmark::o1: return "O(1)";
    case benchmark::oN: return "O(N)";
    case benchmark::oNSquared: return "O(N^2)";
    case benchmark::oNCubed: return "O(N^3)";
    case benchmark::oLogN: return "O(lgN)";
    case benchmark::oNLogN: return "O(NlgN)";
    default: return "O(?)";
  }
}

double Microseconds(const benchmark::BenchmarkReporter::Run& run) {
  const double t = run.GetAdjustedRealTime();
  switch (run.time_unit) {
    case benchmark::kNanosecond: return t / 1000;
    case benchmark::kMillisecond: return t * 1000;
    case benchmark::kSecond: return t * 1e6;
    default: return t;
  }
}

// The figures of the micro benchmarks: each size's time over the
// repetitions; per family the fitted complexity and how much the cost per
// item grows from the smallest size to the largest.
std::vector<Figure> MicroFigures(const std::vector<benchmark::BenchmarkReporter::Run>& runs) {
  struct Sized {
    std::int64_t n;
    std::vector<double> us;
  };
  std::map<std::string, std::vector<std::string>> order;  // family -> instance names
  std::vector<std::string> families;
  std::map<std::string, Sized> instances;
  std::map<std::string, std::string> bigO;
  for (const auto& run : runs) {
    if (run.error_occurred) continue;
    const std::string family = run.run_name.function_name;
    if (run.report_big_o) {
      bigO[family] = BigOName(run.complexity);
      continue;
    }
    if (run.report_rms || run.run_type != benchmark::BenchmarkReporter::Run::RT_Iteration) continue;
    const std::string name = run.run_name.str();
    if (!order.count(family)) families.push_back(family);
    auto& names = order[family];
    if (!instances.count(name)) names.push_back(name);
    instances[name].n = run.complexity_n;
    instances[name].us.push_back(Microseconds(run));
  }
  std::vector<Figure> figures;
  for (const std::string& family : families) {
    const auto& names = order[family];
    for (const std::string& name : names) {
      Figure f = Summarise(name, "us", instances[name].us);
      const bool searchOf2000 =
          name.find("2000") != std::string::npos && (family.find("BM_Search") == 0);
      if (searchOf2000 || family.find("SearchLines") != std::string::npos) {
        f.target = "<= 1000 us";
        f.met = f.median <= 1000;
      }
      figures.push_back(f);
    }
    if (names.size() >= 2 && bigO.count(family)) {
      const Sized& first = instances[names.front()];
      const Sized& last = instances[names.back()];
      const double firstPer = Summarise("", "", first.us).median / static_cast<double>(first.n);
      const double lastPer = Summarise("", "", last.us).median / static_cast<double>(last.n);
      Figure growth = Summarise("  " + bigO[family] + ", cost per item, N " +
                                    std::to_string(first.n) + " -> " + std::to_string(last.n),
                                "x", {lastPer / firstPer});
      growth.target = "<= 1.3 (linear)";
      growth.met = growth.median <= 1.3;
      figures.push_back(growth);
    }
  }
  return figures;
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) != 0) continue;
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
  }
  return "unknown CPU";
}

// The command as the operator typed it: run-bench.sh passes its own.
std::string CommandLine(int argc, char** argv) {
  if (const char* given = std::getenv("NIMBREL_BENCH_COMMAND")) return given;
  std::string text = argv[0];
  for (int i = 1; i < argc; ++i) text += std::string(" ") + argv[i];
  return text;
}

}  // namespace
}  // namespace nimbrel::bench

int main(int argc, char** argv) {
  using namespace nimbrel::bench;
  bool micro = true, terminal = true;
  TerminalBenchOptions options;
  options.binary = NIMBREL_BINARY;
  options.probe = NIMBREL_SPAWN_PROBE;
  options.floor = NIMBREL_EXEC_FLOOR;
  options.scratch = std::filesystem::temp_directory_path().string();
  options.sample = NIMBREL_SAMPLE_LANGUAGE_FILE;
  std::vector<char*> passOn = {argv[0]};
  std::string repetitions = "--benchmark_repetitions=5";
  std::string minTime = "--benchmark_min_time=0.05";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--micro-only") {
      terminal = false;
    } else if (arg == "--terminal-only") {
      micro = false;
    } else if (arg == "--start-only") {
      micro = false;
      options.startOnly = true;
    } else if (arg == "--dump") {
      options.dump = true;
    } else if (arg == "--quick") {
      options.startRuns = 7;
      options.sessionRuns = 3;
      repetitions = "--benchmark_repetitions=1";
      minTime = "--benchmark_min_time=0.01";
    } else if (arg == "--no-peers") {
      options.peers = false;
    } else if (arg.rfind("--runs=", 0) == 0) {
      options.startRuns = options.sessionRuns = std::stoi(arg.substr(7));
    } else if (arg.rfind("--start-runs=", 0) == 0) {
      options.startRuns = std::stoi(arg.substr(13));
    } else if (arg.rfind("--session-runs=", 0) == 0) {
      options.sessionRuns = std::stoi(arg.substr(15));
    } else if (arg.rfind("--binary=", 0) == 0) {
      options.binary = arg.substr(9);
    } else if (arg.rfind("--compare=", 0) == 0) {
      // Another build, its start-up and session in turns with this one's.
      options.compare = arg.substr(10);
    } else if (arg.rfind("--write-sample=", 0) == 0) {
      // The 2000-line sample file, for running the program by hand or
      // under a profiler.
      std::ofstream(arg.substr(15), std::ios::binary) << SampleLanguageText(2000);
      return 0;
    } else if (arg.rfind("--write-dense=", 0) == 0) {
      // The 2000-line file of longer, denser lines.
      std::ofstream(arg.substr(14), std::ios::binary) << DenseLanguageText(2000);
      return 0;
    } else if (arg.rfind("--scratch=", 0) == 0) {
      options.scratch = arg.substr(10);
    } else {
      passOn.push_back(argv[i]);
    }
  }
  passOn.insert(passOn.begin() + 1, {repetitions.data(), minTime.data()});
  RunHeading heading;
  heading.command = CommandLine(argc, argv);
  heading.cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  heading.cpu = CpuModel();
  std::vector<Figure> figures;
  if (micro) {
    int count = static_cast<int>(passOn.size());
    benchmark::Initialize(&count, passOn.data());
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    figures = MicroFigures(reporter.collected);
  }
  if (terminal) {
    std::vector<Figure> t = RunTerminalBench(options, heading);
    figures.insert(figures.end(), t.begin(), t.end());
  }
  PrintTable(figures, heading);
  bool allMet = true;
  for (const Figure& f : figures) allMet = allMet && f.met;
  return allMet ? 0 : 2;
}
