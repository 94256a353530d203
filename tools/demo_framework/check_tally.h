// The check mode's verdicts: each check is reported on its own line as "PASS ..." or "FAIL ..."
// and counted.
#pragma once

#include "firmware_console/console.h"

struct CheckTally {
  UINTN Passed;
  UINTN Failed;
};

// Counts one verdict and starts its line with "PASS " or "FAIL ".
void OpenVerdict(CheckTally &Tally, bool Passed);

template <typename... Arguments>
bool Check(CheckTally &Tally, bool Passed, const CHAR16 *Format, Arguments... Values) {
  OpenVerdict(Tally, Passed);
  Report(Format, Values...);
  Report(u"\n");
  return Passed;
}

// Where Actual first differs from Expected over Size bytes, or Size when they are equal. The
// number of differing bytes goes to DifferingBytes.
UINTN FirstDifference(const VOID *Actual, const VOID *Expected, UINTN Size, UINTN *DifferingBytes);

// A byte-exact comparison; a failure names the first differing byte and both its values.
template <typename... Arguments>
bool CheckBytes(CheckTally &Tally, const VOID *Actual, const VOID *Expected, UINTN Size,
                const CHAR16 *Format, Arguments... Values) {
  UINTN Differing = 0;
  const UINTN At = FirstDifference(Actual, Expected, Size, &Differing);
  const bool Passed = At == Size;
  OpenVerdict(Tally, Passed);
  Report(Format, Values...);
  if (Passed) {
    Report(u" (%lu bytes)\n", Size);
  } else {
    Report(u": %lu of %lu bytes differ, the first at offset %lu: %02X, expected %02X\n", Differing,
           Size, At, ((const UINT8 *)Actual)[At], ((const UINT8 *)Expected)[At]);
  }
  return Passed;
}
