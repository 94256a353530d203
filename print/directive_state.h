// What one format character or directive hands from its conversion to the field output stage,
// and the scratch texts of one engine activation.
#pragma once

#include "print/format_flags.h"

// Reset at every format character: plain character, line end or directive alike.
struct DirectiveState {
  UINTN Flags;
  UINTN Width;
  UINTN Precision;
  const VOID *ArgumentText; // CHAR16 text with FMT_UCS2_ARGUMENT, else CHAR8 text
  UINTN ArgumentLength;     // supplied by the conversion with FMT_REVERSED_ARGUMENT
  CHAR8 SignPrefix;         // 0, '+', ' ' or '-'
  BOOLEAN NumericField;     // the text fill is the sign and zeros instead of blanks
};

inline DirectiveState ResetDirectiveState(UINTN CallerFlags) {
  return {CallerFlags, 0, 1, nullptr, 0, 0, FALSE};
}

// Scratch texts that live in each activation of the engine, never in static storage: the
// structured conversions enter the engine a second time, which then has its own.
struct ActivationScratch {
  CHAR8 ValueText[VALUE_TEXT_SIZE];
  CHAR16 CharacterText[2]; // the character of a "c" conversion, or a format character
};
