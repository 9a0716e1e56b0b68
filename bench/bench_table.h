// One table for every figure the benches measure: median and spread over
// the runs, the computed minimum and the ratio where there is one, and the
// target with whether it is met.
#pragma once

#include <string>
#include <vector>

namespace nimbrel::bench {

struct Figure {
  std::string name;
  std::string unit;
  double median = 0;
  double low = 0;   // spread: the smallest and largest run
  double high = 0;
  int runs = 0;
  double minimum = -1;  // the fewest bytes, where computed
  std::string target;   // "" when the figure is for information
  std::string note;     // shown in place of the median, for a figure that is a word
  bool met = true;
};

// Median and extremes of samples (at least one).
Figure Summarise(std::string name, std::string unit, std::vector<double> samples);

void PrintTable(const std::vector<Figure>& figures, int cores);

}  // namespace nimbrel::bench
