#include "firmware_console/console.h"

namespace {

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConsoleOutput;
// Static: the images run on the firmware's stack, which this keeps small.
CHAR16 ConsoleLine[512];

} // namespace

void AttachConsole(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Output) {
  ConsoleOutput = Output;
}

void ReportSlots(const CHAR16 *Format, const UINT64 *Slots) {
  FormatEngine(ConsoleLine, sizeof(ConsoleLine) / sizeof(CHAR16), FMT_UCS2_FORMAT | FMT_UCS2_OUTPUT,
               Format, Slots);
  if (ConsoleOutput != nullptr) {
    ConsoleOutput->OutputString(ConsoleOutput, ConsoleLine);
  }
}
