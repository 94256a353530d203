// The formatting engine's C entry point: the public header of the engine, usable from C11 as well
// as from C++20.
#pragma once

#include "print/format_flags.h"

#ifdef __cplusplus
extern "C" {
#endif

// Renders the zero-terminated Format (CHAR16 with FMT_UCS2_FORMAT, else 1-byte characters) with
// the 64-bit argument slots at Arguments into Buffer (CHAR16 with FMT_UCS2_OUTPUT), at most
// MaxChars characters including the terminator. Returns the characters stored before the
// terminator, the characters counted with FMT_COUNT_ONLY, or 0 for a rejected call, which writes
// nothing.
UINTN EFIAPI FormatEngine(VOID *Buffer, UINTN MaxChars, UINTN Flags, const VOID *Format,
                          const UINT64 *Arguments);

#ifdef __cplusplus
} // extern "C"
#endif
