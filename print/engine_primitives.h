// The primitives the engine is built from: the fill of a run of one character and the bounded
// length counters.
#pragma once

#include "print/format_flags.h"

// A 2-byte character read or stored in one access wherever it lies: formats, texts and buffers
// need not be aligned.
typedef CHAR16 __attribute__((may_alias, aligned(1))) UNALIGNED_CHAR16;

// Stores Count copies of Character (its low byte, and bits 8 to 15 when CharSize is 2) from
// Buffer on, never at or beyond End. A Count of zero or below stores nothing. Returns the position
// after the last character stored.
UINT8 *FillChars(UINT8 *Buffer, const UINT8 *End, INTN Count, UINTN Character, UINTN CharSize);

// Characters before the terminator; 0 for NULL; FORMAT_MAX_LENGTH + 1 for anything longer than
// FORMAT_MAX_LENGTH, which is as far as they read.
UINTN BoundedWideLength(const CHAR16 *Text);
UINTN BoundedNarrowLength(const CHAR8 *Text);
