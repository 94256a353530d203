// Small helpers for NUL-terminated UCS-2 texts of the framework's report and checks.
#pragma once

#include "uefi/base_types.h"

inline UINTN WideLength(const CHAR16 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length;
}

inline bool WideEquals(const CHAR16 *Left, const CHAR16 *Right) {
  UINTN Index = 0;
  for (; Left[Index] != 0; Index++) {
    if (Left[Index] != Right[Index]) {
      return false;
    }
  }
  return Right[Index] == 0;
}

// Copies Text's characters (not its NUL) to To[At] onwards, never at or past To[Capacity].
// Returns the position after the last character copied.
inline UINTN WideAppend(CHAR16 *To, UINTN At, UINTN Capacity, const CHAR16 *Text) {
  for (UINTN Index = 0; Text[Index] != 0 && At < Capacity; Index++) {
    To[At++] = Text[Index];
  }
  return At;
}
