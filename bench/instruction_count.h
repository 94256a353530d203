// Instructions per call, counted by callgrind: each measured loop runs with collection switched
// on and ends in a dump named after it. Run the program under
// `valgrind --tool=callgrind --collect-atstart=no`; bench/instruction_counts.py reads the dumps.
// Outside valgrind the requests cost a few instructions and do nothing.
#pragma once

#include <cstddef>

// The name of the dump that holds only the loop itself, to subtract from every other dump.
inline constexpr const char *kLoopDumpName = "loop";

void StartCounting();
void StopCountingAndDump(const char *Name);

// Calls Run(0) once uncounted (first-call effects such as lazy binding stay out), then
// Run(0) ... Run(Calls - 1) counted, into the dump Name.
template <typename Call>
void CountCalls(const char *Name, size_t Calls, Call Run) {
  Run(0);
  StartCounting();
  for (size_t Index = 0; Index < Calls; ++Index) {
    Run(Index);
  }
  StopCountingAndDump(Name);
}
