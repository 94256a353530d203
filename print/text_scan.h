// Word-at-a-time scanning of 1- and 2-byte texts: eight or four characters per 64-bit load.
#pragma once

#include "uefi/base_types.h"

// Looks at no more than Limit characters of Text (CharSize 1 or 2 bytes per character) and returns
// the index of the first one that ends it, or Limit when none does. The terminator ends a text;
// with PlainRun set so do "%", a line feed and a carriage return: the characters that end a run
// of plain characters in a format. With PlainRun set and a RunLength given, only the terminator
// ends the text, and RunLength receives the length of its first plain run: a format is measured
// and its first run found in one pass.
UINTN ScanText(const VOID *Text, UINTN CharSize, UINTN Limit, bool PlainRun, UINTN *RunLength);

// Characters before the terminator, counting no further than Limit.
inline UINTN TextLength(const VOID *Text, UINTN CharSize, UINTN Limit) {
  return ScanText(Text, CharSize, Limit, false, nullptr);
}

// Plain characters from Run on, in a terminated format: those that the engine copies as they are.
inline UINTN PlainRunLength(const VOID *Run, UINTN CharSize) {
  return ScanText(Run, CharSize, ~(UINTN)0, true, nullptr);
}
