#include "firmware_management/abort_reason.h"

#include "firmware_management/firmware_management_storage.h"
#include "print/format_engine.h"

CHAR16 *AbortReasonText(const RefusalOutcome &Outcome, const UINT64 *Arguments) {
  // The text is counted first, so that the allocation holds exactly it and its terminator.
  const UINTN Chars = FormatEngine(nullptr, FORMAT_MAX_LENGTH, FMT_UCS2_OUTPUT | FMT_COUNT_ONLY,
                                   Outcome.Reason, Arguments);
  VOID *Text = nullptr;
  const EFI_STATUS Status =
      FmpBootServices->AllocatePool(EfiBootServicesData, (Chars + 1) * sizeof(CHAR16), &Text);
  if (EfiIsError(Status) || Text == nullptr) {
    return nullptr;
  }
  FormatEngine(Text, Chars + 1, FMT_UCS2_OUTPUT, Outcome.Reason, Arguments);
  return (CHAR16 *)Text;
}
