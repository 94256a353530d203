// The conversions of structured UEFI values: "g" (EFI_GUID), "t" (EFI_TIME) and "r" (EFI_STATUS).
// Each renders into the calling activation's ValueText (a time or an unnamed status through a
// nested FormatPrint, a GUID digit by digit) or points at a constant text, and hands a 1-byte text
// on to EmitField.
#pragma once

#include "print/directive_state.h"

void ConvertGuid(DirectiveState &State, UINT64 Slot, CHAR8 *ValueText);
void ConvertTime(DirectiveState &State, UINT64 Slot, CHAR8 *ValueText);
void ConvertStatus(DirectiveState &State, UINT64 Slot, CHAR8 *ValueText);
