// The formatting engine's C entry point and the primitives it is built from.
#pragma once

#include "print/format_flags.h"

extern "C" {

// Renders the zero-terminated Format (CHAR16 with FMT_UCS2_FORMAT, else 1-byte characters) with
// the 64-bit argument slots at Arguments into Buffer (CHAR16 with FMT_UCS2_OUTPUT), at most
// MaxChars characters including the terminator. Returns the characters stored before the
// terminator, the characters counted with FMT_COUNT_ONLY, or 0 for a rejected call, which writes
// nothing.
UINTN EFIAPI FormatEngine(VOID *Buffer, UINTN MaxChars, UINTN Flags, const VOID *Format,
                          const UINT64 *Arguments);

} // extern "C"

// Stores Count copies of Character (its low byte, and bits 8 to 15 when CharSize is 2) from
// Buffer on, never at or beyond End. A Count of zero or below stores nothing. Returns the position
// after the last character stored.
UINT8 *FillChars(UINT8 *Buffer, const UINT8 *End, INTN Count, UINTN Character, UINTN CharSize);

// Characters before the terminator; 0 for NULL; FORMAT_MAX_LENGTH + 1 for anything longer than
// FORMAT_MAX_LENGTH, which is as far as they read.
UINTN BoundedWideLength(const CHAR16 *Text);
UINTN BoundedNarrowLength(const CHAR8 *Text);
