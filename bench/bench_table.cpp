#include "bench_table.h"

#include <algorithm>
#include <cstdio>

namespace nimbrel::bench {

Figure Summarise(std::string name, std::string unit, std::vector<double> samples) {
  Figure f;
  f.name = std::move(name);
  f.unit = std::move(unit);
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  f.runs = static_cast<int>(n);
  if (n == 0) return f;
  f.median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  f.low = samples.front();
  f.high = samples.back();
  return f;
}

namespace {
std::string Number(double v) {
  char text[32];
  if (v >= 100 || v == static_cast<long long>(v)) {
    std::snprintf(text, sizeof text, "%.0f", v);
  } else if (v >= 10) {
    std::snprintf(text, sizeof text, "%.1f", v);
  } else {
    std::snprintf(text, sizeof text, "%.3g", v);
  }
  return text;
}
}  // namespace

void PrintTable(const std::vector<Figure>& figures, int cores) {
  std::printf("\nNimbrel bench, %d cores\n", cores);
  std::printf("%-50s %10s %-19s %4s %8s %6s  %-22s %s\n", "figure", "median", "spread (min-max)",
              "runs", "minimum", "ratio", "target", "");
  for (const Figure& f : figures) {
    const std::string spread = Number(f.low) + " - " + Number(f.high);
    if (!f.note.empty()) {
      std::printf("%-50s %10s %-19s %4s %8s %6s  %-22s %s\n", (f.name + " (" + f.unit + ")").c_str(),
                  f.note.c_str(), "", "", "", "", f.target.c_str(),
                  f.target.empty() ? "" : f.met ? "ok" : "MISSED");
      continue;
    }
    const std::string minimum = f.minimum >= 0 ? Number(f.minimum) : "";
    const std::string ratio =
        f.minimum > 0 ? Number(f.median / f.minimum) : std::string();
    const char* verdict = f.target.empty() ? "" : f.met ? "ok" : "MISSED";
    std::printf("%-50s %10s %-19s %4d %8s %6s  %-22s %s\n", (f.name + " (" + f.unit + ")").c_str(),
                Number(f.median).c_str(), spread.c_str(), f.runs, minimum.c_str(), ratio.c_str(),
                f.target.c_str(), verdict);
  }
}

}  // namespace nimbrel::bench
