// The one table of `make bench`: per workload, the instructions per call that callgrind counted
// and the CPU time per call, for the engine, stb_sprintf, {fmt} and snprintf side by side, with
// the engine's instruction goals; then the driver image's text operations.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// One workload: the benchmarks and dumps "<Key>/ours", "<Key>/stb", "<Key>/fmt" and
// "<Key>/snprintf".
struct WorkloadRow {
  std::string Key;
  std::string Title;
  std::string Note; // what the peers run, where it is not the same format
  double Goal;      // the most instructions per call for ours that meet the goal; 0 for none
  bool HasStb = true;
};

// A figure of ours alone: the dump Key, counted by another program (the driver image's
// operations).
struct CountedRow {
  std::string Key;
  std::string Title;
  double Goal;
};

// Passes every run on to the console and keeps one CPU time per benchmark: the median when the run
// has repetitions, else its one measurement.
class BenchmarkTable : public benchmark::ConsoleReporter {
public:
  // InstructionsFile: lines "<dump name> <instructions per call>"; none when empty or missing.
  explicit BenchmarkTable(const std::string &InstructionsFile);

  void ReportRuns(const std::vector<Run> &Runs) override;

  // Prints the table on standard output; returns the number of goals missed.
  int Print(const std::vector<WorkloadRow> &Rows, const std::vector<CountedRow> &Counted) const;

private:
  static double Find(const std::map<std::string, double> &Figures, const std::string &Name);

  std::map<std::string, double> Times;
  std::map<std::string, double> Instructions;
  long Repetitions = 1;
};
