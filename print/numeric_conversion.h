// The numeric conversions "d", "u", "x", "X" and "p".
#pragma once

#include "print/directive_state.h"

// The one digit table: hexadecimal digits are always upper case. No terminator.
extern const CHAR8 DigitAlphabet[16];

// Renders the slot's number into the tail of ValueText, most significant digit first, with
// separators when grouped, and sets State up for EmitField: sign, length, zero fill.
void ConvertNumber(DirectiveState &State, UINTN Letter, UINT64 Slot, CHAR8 *ValueText);
