// Lines on the firmware's console, formatted by the driver's own engine: the one console of the
// platform's flash service, the fault injection and the demo framework alike.
#pragma once

#include "print/print.h"
#include "uefi/simple_text_output.h"

void AttachConsole(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Output);

// Renders a UCS-2 format with the engine's argument slots and writes the text to the console.
// A line longer than the console line buffer is cut.
void ReportSlots(const CHAR16 *Format, const UINT64 *Slots);

template <typename... Arguments>
void Report(const CHAR16 *Format, Arguments... Values) {
  const auto Slots = PackArguments(Values...);
  ReportSlots(Format, Slots.Slot);
}
