#include "bench/instruction_count.h"

#include <valgrind/callgrind.h>

void StartCounting() {
  CALLGRIND_ZERO_STATS;
  CALLGRIND_TOGGLE_COLLECT;
}

void StopCountingAndDump(const char *Name) {
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT(Name);
}
