#include "bench/benchmark_table.h"

#include <cstdio>
#include <fstream>

BenchmarkTable::BenchmarkTable(const std::string &InstructionsFile) {
  std::ifstream File(InstructionsFile);
  std::string Name;
  double PerCall = 0;
  while (File >> Name >> PerCall) {
    Instructions[Name] = PerCall;
  }
}

void BenchmarkTable::ReportRuns(const std::vector<Run> &Runs) {
  ConsoleReporter::ReportRuns(Runs);
  for (const Run &Measured : Runs) {
    if (Measured.error_occurred) {
      continue;
    }
    const bool Single = Measured.run_type == Run::RT_Iteration && Measured.repetitions <= 1;
    const bool Median =
        Measured.run_type == Run::RT_Aggregate && Measured.aggregate_name == "median";
    if (Single || Median) {
      Times[Measured.run_name.function_name] = Measured.GetAdjustedCPUTime();
      Repetitions = Measured.repetitions;
    }
  }
}

double BenchmarkTable::Find(const std::map<std::string, double> &Figures, const std::string &Name) {
  const auto Found = Figures.find(Name);
  return Found == Figures.end() ? 0.0 : Found->second;
}

// A figure, or "-" when there is none.
static std::string Figure(double Value, const char *Format) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), Value > 0 ? Format : "-", Value);
  return Text;
}

// "<= goal ok" or "<= goal MISSED"; empty without a goal or a count.
static std::string Verdict(double Instructions, double Goal, int &Missed) {
  if (Goal <= 0 || Instructions <= 0) {
    return "";
  }
  const bool Met = Instructions <= Goal;
  Missed += Met ? 0 : 1;
  char Text[48];
  std::snprintf(Text, sizeof(Text), "<=%.0f %s", Goal, Met ? "ok" : "MISSED");
  return Text;
}

int BenchmarkTable::Print(const std::vector<WorkloadRow> &Rows,
                          const std::vector<CountedRow> &Counted) const {
  static const char *const Columns[] = {"ours", "stb", "fmt", "snprintf"};
  int Missed = 0;
  std::printf("\nInstructions per call (callgrind) and CPU time per call in ns (%s).\n"
              "ours and stb: built with the firmware's code generation (general-purpose registers "
              "only, -Os);\n{fmt} and snprintf: the packaged libraries. stb_sprintf is built from "
              "a copy of its header in the\nbuild folder, patched: its NOFLOAT \"%%f\" reads the "
              "skipped argument as a 64-bit integer, not a double.\n\n",
              Repetitions > 1
                  ? ("median of " + std::to_string(Repetitions) + " repetitions").c_str()
                  : "one measurement each");
  const char *const Layout = "%-4s %-36s %7s %7s %7s %8s  %-13s %7s %7s %7s %8s\n";
  std::printf(Layout, "", "workload", "ours", "stb", "{fmt}", "snprintf", "goal (ours)", "ours ns",
              "stb", "{fmt}", "snprintf");
  std::vector<std::string> Notes;
  for (const WorkloadRow &Row : Rows) {
    std::string Mark;
    if (!Row.Note.empty()) {
      size_t Number = 1;
      while (Number <= Notes.size() && Notes[Number - 1] != Row.Note) {
        ++Number;
      }
      if (Number > Notes.size()) {
        Notes.push_back(Row.Note);
      }
      Mark = "[" + std::to_string(Number) + "]";
    }
    std::string Counts[4];
    std::string Durations[4];
    for (size_t Column = 0; Column < 4; ++Column) {
      const std::string Name = Row.Key + "/" + Columns[Column];
      Counts[Column] = Figure(Find(Instructions, Name), "%.0f");
      Durations[Column] = Figure(Find(Times, Name), "%.1f");
    }
    const std::string Goal = Verdict(Find(Instructions, Row.Key + "/ours"), Row.Goal, Missed);
    std::printf(Layout, Mark.c_str(), Row.Title.c_str(), Counts[0].c_str(), Counts[1].c_str(),
                Counts[2].c_str(), Counts[3].c_str(), Goal.c_str(), Durations[0].c_str(),
                Durations[1].c_str(), Durations[2].c_str(), Durations[3].c_str());
  }
  for (const CountedRow &Row : Counted) {
    const double Count = Find(Instructions, Row.Key);
    const std::string Goal = Verdict(Count, Row.Goal, Missed);
    std::printf(Layout, "", Row.Title.c_str(), Figure(Count, "%.0f").c_str(), "", "", "",
                Goal.c_str(), "", "", "", "");
  }
  std::printf("\n");
  for (size_t Index = 0; Index < Notes.size(); ++Index) {
    std::printf("[%zu] %s\n", Index + 1, Notes[Index].c_str());
  }
  if (Instructions.empty()) {
    std::printf("No instruction counts: run under `make bench`, which counts them first.\n");
  }
  std::printf("\n%d instruction goal(s) missed.\n", Missed);
  return Missed;
}
