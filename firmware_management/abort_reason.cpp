#include "firmware_management/abort_reason.h"

#include "firmware_management/firmware_management_storage.h"
#include "print/format_engine.h"

namespace {

// Every reason starts with the device's name, which the table leaves out.
constexpr CHAR8 ReasonPrefix[] = "TI PD: ";
constexpr UINTN ReasonPrefixChars = sizeof(ReasonPrefix) - 1;

} // namespace

CHAR16 *AbortReasonText(const CHAR8 *Reason, const UINT64 *Arguments) {
  // The text is counted first, so that the allocation holds exactly it and its terminator.
  const UINTN Chars =
      FormatEngine(nullptr, FORMAT_MAX_LENGTH, FMT_UCS2_OUTPUT | FMT_COUNT_ONLY, Reason, Arguments);
  VOID *Allocated = nullptr;
  const EFI_STATUS Status = FmpBootServices->AllocatePool(
      EfiBootServicesData, (ReasonPrefixChars + Chars + 1) * sizeof(CHAR16), &Allocated);
  if (EfiIsError(Status) || Allocated == nullptr) {
    return nullptr;
  }
  CHAR16 *Text = (CHAR16 *)Allocated;
  for (UINTN Index = 0; Index < ReasonPrefixChars; ++Index) {
    Text[Index] = (UINT8)ReasonPrefix[Index];
  }
  FormatEngine(Text + ReasonPrefixChars, Chars + 1, FMT_UCS2_OUTPUT, Reason, Arguments);
  return Text;
}
