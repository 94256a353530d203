// The Firmware Management Protocol of the PD firmware: its six operations and the instance that
// FirmwareManagementEntry publishes. The device has one image, index 1; its payload is an
// authenticated image, checked by EvaluatePayload and written through the PD driver's
// UpdateImage. Operations never read This.
#include "firmware_management/abort_reason.h"
#include "firmware_management/firmware_management_storage.h"
#include "firmware_management/image_descriptor.h"
#include "firmware_management/payload_evaluation.h"
#include "firmware_management/update_state.h"

namespace {

// A size query (ImageInfo NULL or ImageInfoSize too small) answers exactly EFI_BUFFER_TOO_SMALL
// with the size needed: firmware tells the call apart by that status. The package arguments are
// optional; the device has no package version, and no package version name is allocated.
EFI_STATUS EFIAPI GetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, UINTN *ImageInfoSize,
                               EFI_FIRMWARE_IMAGE_DESCRIPTOR *ImageInfo, UINT32 *DescriptorVersion,
                               UINT8 *DescriptorCount, UINTN *DescriptorSize,
                               UINT32 *PackageVersion, CHAR16 **PackageVersionName) {
  if (ImageInfoSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (ImageInfo == nullptr || *ImageInfoSize < sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR)) {
    *ImageInfoSize = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
    return EFI_BUFFER_TOO_SMALL;
  }
  if (DescriptorVersion == nullptr || DescriptorCount == nullptr || DescriptorSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FillImageDescriptor(ImageInfo);
  *ImageInfoSize = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
  *DescriptorVersion = EFI_FIRMWARE_IMAGE_DESCRIPTOR_VERSION;
  *DescriptorCount = 1;
  *DescriptorSize = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
  if (PackageVersion != nullptr) {
    *PackageVersion = PD_FMP_PACKAGE_VERSION_NOT_SUPPORTED;
  }
  if (PackageVersionName != nullptr) {
    *PackageVersionName = nullptr;
  }
  return EFI_SUCCESS;
}

// The device's image is not read back.
EFI_STATUS EFIAPI GetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, UINT8, VOID *, UINTN *) {
  return EFI_UNSUPPORTED;
}

// Applies an authentic payload of a version not below the one in effect, and records the attempt
// either way. The image handed to the PD driver is the one that was authenticated, at its place
// in the caller's payload: nothing of the payload is read again after the check. VendorCode is
// not used.
EFI_STATUS EFIAPI SetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, UINT8 ImageIndex, const VOID *Image,
                           UINTN ImageSize, const VOID *,
                           EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS Progress,
                           CHAR16 **AbortReason) {
  if (AbortReason != nullptr) {
    *AbortReason = nullptr;
  }
  PayloadEvaluation Evaluation;
  EvaluatePayload(ImageIndex, Image, ImageSize, &Evaluation);
  if (Evaluation.Refusal == UpdateRefusal::None) {
    if (Progress != nullptr) {
      Progress(PD_FMP_PROGRESS_VERIFIED);
    }
    const EFI_STATUS Written =
        FmpPdUpdate->UpdateImage(FmpPdUpdate, const_cast<UINT8 *>(Evaluation.Payload.Image),
                                 Evaluation.Payload.ImageSize, PD_FMP_UPDATE_TARGET);
    if (!EfiIsError(Written)) {
      // The image is written: a failure to record it cannot undo that.
      RecordApplied(Evaluation.AttemptVersion);
      if (Progress != nullptr) {
        Progress(PD_FMP_PROGRESS_DONE);
      }
      return EFI_SUCCESS;
    }
    Evaluation.Refusal = UpdateRefusal::DeviceFailed;
    Evaluation.ReasonArguments[0] = Written;
  }
  const RefusalOutcome &Outcome = OutcomeOf(Evaluation.Refusal);
  if (Evaluation.Refusal != UpdateRefusal::WrongImageIndex) {
    RecordAttempt(Evaluation.AttemptVersion, Outcome.LastAttemptStatus);
  }
  if (AbortReason != nullptr) {
    *AbortReason = AbortReasonText(Outcome, Evaluation.ReasonArguments);
  }
  return Outcome.SetImageStatus;
}

// Answers whether SetImage would apply the payload, without recording anything. ImageUpdatable is
// required; it is set on every other return.
EFI_STATUS EFIAPI CheckImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, UINT8 ImageIndex,
                             const VOID *Image, UINTN ImageSize, UINT32 *ImageUpdatable) {
  if (ImageUpdatable == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PayloadEvaluation Evaluation;
  EvaluatePayload(ImageIndex, Image, ImageSize, &Evaluation);
  const RefusalOutcome &Outcome = OutcomeOf(Evaluation.Refusal);
  *ImageUpdatable = Outcome.ImageUpdatable;
  return Outcome.CheckImageStatus;
}

EFI_STATUS EFIAPI GetPackageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, UINT32 *, CHAR16 **, UINT32 *,
                                 UINT64 *, UINT64 *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SetPackageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, const VOID *, UINTN,
                                 const VOID *, UINT32, const CHAR16 *) {
  return EFI_UNSUPPORTED;
}

} // namespace

constinit const EFI_FIRMWARE_MANAGEMENT_PROTOCOL FirmwareManagementInstance = {
    GetImageInfo, GetImage, SetImage, CheckImage, GetPackageInfo, SetPackageInfo};
