// One table for every figure the benches measure: median and spread over
// the runs, the computed minimum and the ratio where there is one, the same
// figure for each peer editor with the program's ratio to it, and the
// target with whether it is met.
#pragma once

#include <string>
#include <vector>

namespace nimbrel::bench {

struct Figure {
  std::string name;
  std::string unit;
  double median = 0;
  double low = 0;  // spread: the smallest and largest run
  double high = 0;
  int runs = 0;
  double minimum = -1;  // the fewest bytes, where computed
  // A byte figure: median is then the mean over the moves, shown with
  // the median of the moves (middle) beside it, and so for the fewest.
  double middle = -1, minimumMiddle = -1;
  std::vector<double> peers;  // each peer's median, in the table's peer order; < 0: not measured
  std::string target;         // "" when the figure is for information
  std::string note;           // shown in place of the median, for a figure that is a word
  bool met = true;
};

// Median and extremes of samples (at least one).
Figure Summarise(std::string name, std::string unit, std::vector<double> samples);

// What the table's heading says about the run.
struct RunHeading {
  std::string command;
  int cores = 0;
  std::string cpu;
  std::vector<std::string> peerNames;     // column headings
  std::vector<std::string> peerCommands;  // how each peer was run
};

void PrintTable(const std::vector<Figure>& figures, const RunHeading& heading);

}  // namespace nimbrel::bench
