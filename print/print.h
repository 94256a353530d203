// The two variadic print entry points.
#pragma once

#include "print/argument_slots.h"
#include "print/format_engine.h"

// UCS-2 format into a UCS-2 buffer of BufferSizeInBytes bytes (an odd last byte is never used).
template <typename... Arguments>
inline UINTN WidePrint(CHAR16 *Buffer, UINTN BufferSizeInBytes, const CHAR16 *Format,
                       Arguments... Values) {
  const auto Slots = PackArguments(Values...);
  return FormatEngine(Buffer, BufferSizeInBytes / sizeof(CHAR16), FMT_UCS2_FORMAT | FMT_UCS2_OUTPUT,
                      Format, Slots.Slot);
}

// The engine with the caller's capacity in characters and the caller's flags, unchanged.
template <typename... Arguments>
inline UINTN FormatPrint(VOID *Buffer, UINTN MaxChars, UINTN Flags, const VOID *Format,
                         Arguments... Values) {
  const auto Slots = PackArguments(Values...);
  return FormatEngine(Buffer, MaxChars, Flags, Format, Slots.Slot);
}
