/*
 * Collects one CPU time per benchmark name while the library reports runs, then formats those
 * times as a table with ratios against goals. ReportRuns fills Times and Repetitions; PrintTable
 * has to come after the runs, since it looks up names built from each row's key. A name without a
 * time reads as 0, which the format helpers turn into "-", and such a ratio never counts as
 * missed.
 */
#include "bench/ratio_table.h"

#include <cstdio>

void RatioTableReporter::ReportRuns(const std::vector<Run> &Runs) {
  ConsoleReporter::ReportRuns(Runs);
  for (const Run &Measured : Runs) {
    if (Measured.error_occurred) {
      continue;
    }
    // Mean, deviation and the separate repetitions behind a median are passed over.
    const bool Single = Measured.run_type == Run::RT_Iteration && Measured.repetitions <= 1;
    const bool Median =
        Measured.run_type == Run::RT_Aggregate && Measured.aggregate_name == "median";
    if (Single || Median) {
      // The time is per iteration in the run's own unit, so benchmarks must keep nanoseconds to
      // match the table heading. A repeated name overwrites its earlier time.
      Times[Measured.run_name.function_name] = Measured.GetAdjustedCPUTime();
      Repetitions = Measured.repetitions;
    }
  }
}

double RatioTableReporter::TimeOf(const std::string &Name) const {
  const auto Found = Times.find(Name);
  return Found == Times.end() ? 0.0 : Found->second;
}

static std::string FormatTime(double Nanoseconds) {
  char Text[32];
  // The "-" format leaves the argument unused, which snprintf allows.
  std::snprintf(Text, sizeof(Text), Nanoseconds > 0 ? "%.1f" : "-", Nanoseconds);
  return Text;
}

// The ratio, and after it whether it meets its goal: "ok", or "MISSED" with the goal.
static std::string FormatRatio(double Ours, double Peer, double Goal, int &Missed) {
  if (Ours <= 0 || Peer <= 0) {
    return "-";
  }
  const double Ratio = Ours / Peer;
  char Text[48];
  if (Goal <= 0) {
    std::snprintf(Text, sizeof(Text), "%.2f", Ratio);
  } else if (Ratio <= Goal) {
    std::snprintf(Text, sizeof(Text), "%.2f ok", Ratio);
  } else {
    // The test uses the unrounded ratio: 0.668 against a goal of 1/1.5 prints "0.67 MISSED (<=
    // 0.67)".
    std::snprintf(Text, sizeof(Text), "%.2f MISSED (<= %.2f)", Ratio, Goal);
    ++Missed;
  }
  return Text;
}

int RatioTableReporter::PrintTable(const std::vector<WorkloadRow> &Rows,
                                   const std::vector<CopyRow> &Copies) const {
  int Missed = 0;
  std::printf("\nCPU time per call in ns, %s; ratio = our time / their time (below 1: ours is "
              "faster).\nGoals: ours/snprintf <= %.2f (1.5x faster) everywhere; ours/{fmt} <= 1.00 "
              "on the integer and mixed workloads.\n\n",
              Repetitions > 1
                  ? ("median of " + std::to_string(Repetitions) + " repetitions").c_str()
                  : "one measurement each (no repetitions)",
              1 / 1.5);
  std::printf("%-3s %-36s %9s %9s %9s  %-24s %-24s\n", "", "workload", "ours", "snprintf", "{fmt}",
              "ours/snprintf", "ours/{fmt}");
  std::vector<std::string> Notes;
  for (const WorkloadRow &Row : Rows) {
    const double Ours = TimeOf(Row.Key + "/ours");
    const double Snprintf = TimeOf(Row.Key + "/snprintf");
    const double Fmt = TimeOf(Row.Key + "/fmt");
    std::string Mark;
    if (!Row.Note.empty()) {
      // Equal notes share one number, counted from 1: notes A, B, A give [1], [2], [1]. Running
      // past the end means a new note.
      size_t Number = 1;
      while (Number <= Notes.size() && Notes[Number - 1] != Row.Note) {
        ++Number;
      }
      if (Number > Notes.size()) {
        Notes.push_back(Row.Note);
      }
      Mark = "[" + std::to_string(Number) + "]";
    }
    // The temporary strings live until printf returns, so their c_str pointers stay valid. Either
    // order of the two FormatRatio calls gives the same Missed.
    std::printf("%-3s %-36s %9s %9s %9s  %-24s %-24s\n", Mark.c_str(), Row.Title.c_str(),
                FormatTime(Ours).c_str(), FormatTime(Snprintf).c_str(), FormatTime(Fmt).c_str(),
                FormatRatio(Ours, Snprintf, Row.SnprintfGoal, Missed).c_str(),
                FormatRatio(Ours, Fmt, Row.FmtGoal, Missed).c_str());
  }
  std::printf("\n");
  for (const CopyRow &Copy : Copies) {
    const double Ours = TimeOf(Copy.Key + "/ours");
    const double Copied = TimeOf(Copy.Key + "/memcpy");
    std::printf("%-40s ours %s, memcpy %s: ours/memcpy %s\n", Copy.Title.c_str(),
                FormatTime(Ours).c_str(), FormatTime(Copied).c_str(),
                FormatRatio(Ours, Copied, Copy.CopyGoal, Missed).c_str());
  }
  std::printf("\n");
  for (size_t Index = 0; Index < Notes.size(); ++Index) {
    std::printf("[%zu] %s\n", Index + 1, Notes[Index].c_str());
  }
  std::printf("\n%d goal(s) missed.\n", Missed);
  return Missed;
}
