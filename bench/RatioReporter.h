// The console reporter of a whole-process comparison: keeps each benchmark's real time per
// iteration, and prints ours over the peer's, measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred) times[r.run_name.function_name] = r.GetAdjustedRealTime();
  }

  // One line "ratio NAME / PEER_LABEL: R" for each of ours that ran (NAME without its "BM_"), none
  // when the peer did not run.
  void PrintRatios(const char* peer, const char* peerLabel, std::initializer_list<const char*> ours,
                   int decimals) const {
    const auto p = times.find(peer);
    if (p == times.end() || p->second <= 0) return;
    for (const char* name : ours)
      if (const auto t = times.find(name); t != times.end())
        std::printf("ratio %s / %s: %.*f\n", name + 3, peerLabel, decimals, t->second / p->second);
  }

  std::map<std::string, double> times;
};

// A benchmark program's main after its set-up: runs what the command line picks, then prints
// the ratios of ours to the peer's as PrintRatios does.
inline int RunAndPrintRatios(int& argc, char** argv, const char* peer, const char* peerLabel,
                             std::initializer_list<const char*> ours, int decimals) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(peer, peerLabel, ours, decimals);
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchratio
