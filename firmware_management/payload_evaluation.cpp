// A payload for an image of the device (1, or 1 and 2 with two controllers) must be authentic,
// carry a count that is a 32-bit version, and that version must not be below the floor; an equal
// one applies the same version again. An update that passes all that is still refused while the
// update state could not be read.
#include "firmware_management/payload_evaluation.h"

#include "firmware_management/firmware_management_storage.h"
#include "firmware_management/update_state.h"
#include "firmware_management/version_floor.h"
#include "payload_authentication/trusted_certificates.h"
#include "pd/firmware_image_type.h"
#include "uefi/firmware_image_authentication.h"

UINT32 ClaimedVersion(const VOID *Image, UINTN ImageSize) {
  UINT64 Count = 0;
  if (Image != nullptr && ImageSize >= sizeof(Count)) {
    __builtin_memcpy(&Count, Image, sizeof(Count));
  }
  return Count <= PD_FMP_HIGHEST_VERSION ? (UINT32)Count : 0;
}

namespace {

UINTN LargestPayload() {
  return sizeof(EFI_FIRMWARE_IMAGE_AUTHENTICATION) + PD_FMP_LARGEST_CERTIFICATE + FmpImageSize;
}

} // namespace

bool PayloadTooLarge(UINTN PayloadSize) {
  return PayloadSize > LargestPayload();
}

void EvaluatePayload(UINT8 ImageIndex, const VOID *Image, UINTN ImageSize,
                     PayloadEvaluation *Result) {
  *Result = PayloadEvaluation{};
  if (ImageIndex < PD_FIRMWARE_IMAGE_INDEX || ImageIndex > FmpImageCount) {
    Result->Refusal =
        FmpImageCount == 1 ? UpdateRefusal::WrongImageIndex : UpdateRefusal::WrongImageIndexOfTwo;
    Result->ReasonArguments[0] = ImageIndex;
    Result->ReasonArguments[1] = PD_FIRMWARE_IMAGE_INDEX;
    return;
  }
  const UINTN Target = ImageIndex - PD_FIRMWARE_IMAGE_INDEX;
  Result->Target = Target;
  if (PayloadTooLarge(ImageSize)) {
    Result->Refusal = UpdateRefusal::PayloadTooLarge;
    Result->AttemptVersion = ClaimedVersion(Image, ImageSize);
    Result->ReasonArguments[0] = ImageSize;
    Result->ReasonArguments[1] = LargestPayload();
    return;
  }
  const PayloadVerdict Verdict =
      AuthenticatePayload(Image, ImageSize, FmpImageSize, PdTrustedCertificates, &Result->Payload);
  if (Verdict != PayloadVerdict::Authentic) {
    Result->Refusal = RefusalOf(Verdict);
    Result->AttemptVersion = ClaimedVersion(Image, ImageSize);
    Result->ReasonArguments[0] = ImageSize;
    Result->ReasonArguments[1] = FmpImageSize;
    return;
  }
  const UINT64 Count = Result->Payload.MonotonicCount;
  if (Count > PD_FMP_HIGHEST_VERSION) {
    Result->Refusal = UpdateRefusal::CountTooLarge;
    Result->ReasonArguments[0] = Count;
    return;
  }
  Result->AttemptVersion = (UINT32)Count;
  const UINT32 Lowest = CurrentVersions(Target).Lowest;
  if (Count < Lowest) {
    Result->Refusal = UpdateRefusal::Rollback;
    Result->ReasonArguments[0] = Count;
    Result->ReasonArguments[1] = Lowest;
  } else if (EfiIsError(FmpUpdateStateReadStatus[Target])) {
    Result->Refusal = UpdateRefusal::StateUnreadable;
    Result->ReasonArguments[0] = FmpUpdateStateReadStatus[Target];
  }
}
