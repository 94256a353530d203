// Word-at-a-time scanning of 1- and 2-byte texts: eight or four characters per 64-bit load.
#pragma once

#include "uefi/base_types.h"

// Characters of Text (CharSize 1 or 2 bytes per character) before its terminator, looking at no
// more than Limit characters: Limit when none of them is the terminator.
UINTN TextLength(const VOID *Text, UINTN CharSize, UINTN Limit);

// Plain characters from Run on: those before the next "%", line feed, carriage return or
// terminator, which the engine copies as they are, looking at no more than Limit characters:
// Limit when none of them ends the run.
UINTN PlainRunLength(const VOID *Run, UINTN CharSize, UINTN Limit);

// The same for a run inside a format already measured, whose terminator is at End: the run ends
// there at the latest. Reads whole unaligned words while eight bytes of the format (its terminator
// included) remain from the word on, so that no read leaves the format; the rest one by one.
UINTN PlainRunBefore(const VOID *Run, const VOID *End, UINTN CharSize);
