#include "tools/demo_framework/check_tally.h"

void OpenVerdict(CheckTally &Tally, bool Passed) {
  if (Passed) {
    Tally.Passed++;
    Report(u"PASS ");
  } else {
    Tally.Failed++;
    Report(u"FAIL ");
  }
}

UINTN FirstDifference(const VOID *Actual, const VOID *Expected, UINTN Size, UINTN *DifferingBytes) {
  const UINT8 *Left = (const UINT8 *)Actual;
  const UINT8 *Right = (const UINT8 *)Expected;
  UINTN First = Size;
  *DifferingBytes = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    if (Left[Index] != Right[Index]) {
      if (First == Size) {
        First = Index;
      }
      (*DifferingBytes)++;
    }
  }
  return First;
}
