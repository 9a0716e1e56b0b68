/*
 * Reduces timing samples to a median with its extremes and prints the collected figures as one
 * fixed-width text table on stdout. Summarise fills a Figure's sample statistics; callers may then
 * set its target, verdict, note or peers before PrintTable reads them. Negative values mark what
 * was not measured and print as blank cells, so the columns stay aligned.
 */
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
  // No samples leaves every statistic at 0; going on would index before the start of the vector.
  if (n == 0) return f;
  // An even count averages the middle two: 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
  f.median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  f.low = samples.front();
  f.high = samples.back();
  return f;
}

namespace {
std::string Number(double v) {
  char text[32];
  // Whole values drop their decimals, others keep about three digits: 123.4 gives "123", 12.34
  // "12.3", 0.1234 "0.123". Testing 100 first keeps large values away from the integer cast.
  if (v >= 100 || v == static_cast<long long>(v)) {
    std::snprintf(text, sizeof text, "%.0f", v);
  } else if (v >= 10) {
    std::snprintf(text, sizeof text, "%.1f", v);
  } else {
    std::snprintf(text, sizeof text, "%.3g", v);
  }
  return text;
}

// A peer's value with the program's ratio to it: "5.2 (0.71x)".
std::string PeerCell(const Figure& f, std::size_t peer) {
  // A figure's peers may be fewer than the table's columns.
  if (peer >= f.peers.size() || f.peers[peer] < 0) return "";
  const double value = f.peers[peer];
  std::string cell = Number(value);
  if (value > 0 && f.note.empty()) {
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, " (%.2fx)", f.median / value);
    cell += ratio;
  }
  return cell;
}
}  // namespace

void PrintTable(const std::vector<Figure>& figures, const RunHeading& heading) {
  std::printf("\nNimbrel bench: %s\n", heading.command.c_str());
  std::printf("machine: %d cores, %s\n", heading.cores, heading.cpu.c_str());
  for (std::size_t p = 0; p < heading.peerNames.size(); ++p) {
    // peerCommands is indexed by peerNames' count, so it needs at least as many entries.
    std::printf("peer %-8s %s\n", heading.peerNames[p].c_str(), heading.peerCommands[p].c_str());
  }
  std::printf("peer columns: the peer's median (Nimbrel's median / the peer's)\n");
  std::printf(
      "byte figures (B): the mean over the moves, the median and the spread beside it;\n"
      "fewest: the bound's mean / median\n\n");
  std::printf("%-60s %9s %-17s %4s %9s %6s", "figure", "Nimbrel", "spread (min-max)", "runs",
              "fewest", "x few");
  for (const std::string& name : heading.peerNames) std::printf(" %-16s", name.c_str());
  std::printf("  %-32s %s\n", "target", "");
  for (const Figure& f : figures) {
    const bool word = !f.note.empty();
    const std::string value = word ? f.note : Number(f.median);
    std::string spread = word ? "" : Number(f.low) + " - " + Number(f.high);
    // Median of the moves first, then the range, as in "12; 8 - 40".
    if (!word && f.middle >= 0) spread = Number(f.middle) + "; " + spread;
    const std::string runs = word ? "" : std::to_string(f.runs);
    std::string minimum = !word && f.minimum >= 0 ? Number(f.minimum) : "";
    if (!word && f.minimumMiddle >= 0) minimum.append("/").append(Number(f.minimumMiddle));
    // A minimum of 0 is still shown, but has no ratio, which would divide by zero.
    const std::string ratio = !word && f.minimum > 0 ? Number(f.median / f.minimum) : "";
    std::printf("%-60s %9s %-17s %4s %9s %6s", (f.name + " (" + f.unit + ")").c_str(),
                value.c_str(), spread.c_str(), runs.c_str(), minimum.c_str(), ratio.c_str());
    for (std::size_t p = 0; p < heading.peerNames.size(); ++p) {
      std::printf(" %-16s", PeerCell(f, p).c_str());
    }
    const char* verdict = f.target.empty() ? "" : f.met ? "met" : "MISSED";
    std::printf("  %-32s %s\n", f.target.c_str(), verdict);
  }
}

}  // namespace nimbrel::bench
