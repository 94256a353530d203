// build/update-fault-table TARGET: the fault table of an update into region TARGET (0 or 1), one
// line per point, "N<TAB>TEXT<TAB>faults,comma,separated", the text as the platform prints it
// after "Power-cut point N: " (a variable write that succeeded). tools/power-cut/run-power-cut
// holds the firmware's points to it, and a test holds docs/pd-controller-flash.md to it.
#include "tools/fault_injection/update_fault_table.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string Narrow(const CHAR16 *Text) {
  std::string Narrowed;
  for (; *Text != 0; ++Text) {
    Narrowed += *Text < 0x80 ? (char)*Text : '?';
  }
  return Narrowed;
}

} // namespace

int main(int Count, char **Arguments) {
  if (Count != 2 || (std::strcmp(Arguments[1], "0") != 0 && std::strcmp(Arguments[1], "1") != 0)) {
    std::fprintf(stderr, "usage: %s TARGET (0 or 1: the region the update writes)\n", Arguments[0]);
    return 2;
  }
  const UINT32 Target = Arguments[1][0] == '1' ? 1 : 0;
  for (UINT32 Number = 1; Number <= UpdatePointCount(Target); ++Number) {
    const UpdatePoint Point = UpdatePointAt(Target, Number);
    CHAR16 Text[160];
    UpdatePointText(Point, UPDATE_POINT_VARIABLE, EFI_SUCCESS, false, Text, sizeof(Text));
    std::string Faults;
    for (UINT32 Index = 0; Index < FLASH_FAULT_COUNT; ++Index) {
      if (FaultAppliesAt((FlashFault)Index, Point)) {
        Faults += (Faults.empty() ? "" : ",") + std::string(FlashFaultName((FlashFault)Index));
      }
    }
    std::printf("%u\t%s\t%s\n", Number, Narrow(Text).c_str(), Faults.c_str());
  }
  return 0;
}
