// Keeps the times of a benchmark run and prints them side by side: the engine, snprintf and {fmt}
// on each workload, with the time ratios and whether they meet the engine's speed goals.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// One workload: the benchmarks "<Key>/ours", "<Key>/snprintf" and "<Key>/fmt".
struct WorkloadRow {
  std::string Key;
  std::string Title;
  std::string Note;    // what the peers run, where it is not the same format
  double SnprintfGoal; // the highest time ratio ours/snprintf that meets the goal
  double FmtGoal;      // the same against {fmt}; 0 when there is no goal
};

// A comparison with a plain memory copy: "<Key>/ours" against "<Key>/memcpy".
struct CopyRow {
  std::string Key;
  std::string Title;
  double CopyGoal; // the highest time ratio ours/memcpy that meets the goal
};

// Passes every run on to the console and keeps one CPU time per benchmark: the median when the run
// has repetitions, else its one measurement.
class RatioTableReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &Runs) override;

  // Prints the table on standard output; returns the number of goals missed.
  int PrintTable(const std::vector<WorkloadRow> &Rows, const std::vector<CopyRow> &Copies) const;

private:
  double TimeOf(const std::string &Name) const; // 0 when the benchmark did not run

  std::map<std::string, double> Times;
  long Repetitions = 1;
};
