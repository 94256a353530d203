// The Firmware Management Protocol of the PD firmware: its six operations and the instance that
// FirmwareManagementEntry publishes. The device has one image per PD controller: index 1 for the
// first, index 2 for a second one; an image's payload is an authenticated image, checked by
// EvaluatePayload and written through the PD driver's UpdateImage to that image's controller,
// Target index - 1. Operations never read This.
#include "firmware_management/abort_reason.h"
#include "firmware_management/attempt_settling.h"
#include "firmware_management/firmware_management_storage.h"
#include "firmware_management/image_descriptor.h"
#include "firmware_management/payload_evaluation.h"
#include "firmware_management/running_image.h"
#include "firmware_management/update_state.h"
#include "pd/firmware_image_type.h"
#include "pd_controller_flash/flash_crc32.h"

namespace {

// A size query (ImageInfo NULL or ImageInfoSize too small) answers exactly EFI_BUFFER_TOO_SMALL
// with the size needed, one descriptor per image: firmware tells the call apart by that status. The
// package arguments are optional; the device has no package version, and no package version name is
// allocated.
EFI_STATUS EFIAPI GetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, UINTN *ImageInfoSize,
                               EFI_FIRMWARE_IMAGE_DESCRIPTOR *ImageInfo, UINT32 *DescriptorVersion,
                               UINT8 *DescriptorCount, UINTN *DescriptorSize,
                               UINT32 *PackageVersion, CHAR16 **PackageVersionName) {
  if (ImageInfoSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN Size = FmpImageCount * sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
  if (ImageInfo == nullptr || *ImageInfoSize < Size) {
    *ImageInfoSize = Size;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (DescriptorVersion == nullptr || DescriptorCount == nullptr || DescriptorSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Target = 0; Target < FmpImageCount; ++Target) {
    FillImageDescriptor(Target, &ImageInfo[Target]);
  }
  *ImageInfoSize = Size;
  *DescriptorVersion = EFI_FIRMWARE_IMAGE_DESCRIPTOR_VERSION;
  *DescriptorCount = (UINT8)FmpImageCount;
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

// Stores the attempt, then hands the checked image to the PD driver and ends the attempt by what
// the controller runs. The attempt is stored before anything reaches the flash, so that a start
// after a reset or a power cut finds it and settles it the same way; the flash service records
// the count with the image, which is how it tells. A write reported failed may still have switched
// the controller to the new image, and one reported done is believed only with the controller's
// word when it can give one. Kept out of SetImage's frame, which lies on the deep path through
// payload authentication.
[[gnu::noinline]] UpdateRefusal
ApplyPayload(PayloadEvaluation *Evaluation,
             EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS Progress) {
  const UINT32 Version = Evaluation->AttemptVersion;
  const UINTN Target = Evaluation->Target;
  const AuthenticatedPayload &Payload = Evaluation->Payload;
  PD_UPDATE_STATE &State = FmpUpdateStates[Target];
  const PD_UPDATE_STATE Before = State;
  EFI_STATUS Status = RecordPendingAttempt(
      Target, Version, (UINT32)Payload.ImageSize,
      PdFlashCrc32Update(PD_FLASH_CRC32_START, Payload.Image, Payload.ImageSize));
  if (EfiIsError(Status)) {
    // Not stored, so not started: the record stays as it was, an earlier pending attempt too.
    State = Before;
    Evaluation->ReasonArguments[0] = Status;
    return UpdateRefusal::StateNotStored;
  }
  if (Progress != nullptr) {
    Progress(PD_FMP_PROGRESS_VERIFIED);
  }
  PD_FLASH_PROTOCOL *Flash = ReportingFlashService();
  if (Flash != nullptr) {
    Status = Flash->SetNextImageVersion(Flash, Target, Version);
    if (EfiIsError(Status)) {
      Evaluation->ReasonArguments[0] = Status;
      EndPendingAttempt(Target, PendingImage::NotRuns);
      return UpdateRefusal::VersionNotSet;
    }
  }
  Status = FmpPdUpdate->UpdateImage(FmpPdUpdate, const_cast<UINT8 *>(Payload.Image),
                                    Payload.ImageSize, Target);
  if (Flash != nullptr) {
    // The version was for this image alone: a PD driver that refused before the flash saw it
    // must not leave it armed for whatever is written next.
    Flash->SetNextImageVersion(Flash, Target, PD_FLASH_VERSION_UNKNOWN);
  }
  const PendingImage Shown = Flash != nullptr     ? ObservePendingImage(Target)
                             : EfiIsError(Status) ? PendingImage::Unknown
                                                  : PendingImage::Runs;
  if (Shown != PendingImage::Runs) {
    // Without the controller's word the attempt stays pending, its count the floor, for a start
    // that can tell. The controller's word wins over the write's answer either way.
    if (Shown == PendingImage::NotRuns) {
      EndPendingAttempt(Target, Shown);
    }
    Evaluation->ReasonArguments[0] = EfiIsError(Status) ? Status : EFI_DEVICE_ERROR;
    return UpdateRefusal::DeviceFailed;
  }
  EndPendingAttempt(Target, Shown);
  // The image runs and its count is the floor from now on. If the record cannot be written, the
  // stored attempt stays pending and the next start settles it: the update is applied all the
  // same.
  WriteUpdateState(Target);
  if (Progress != nullptr) {
    Progress(PD_FMP_PROGRESS_DONE);
  }
  return UpdateRefusal::None;
}

// What SetImage answers once Evaluation is final: the attempt's record (for every refusal but a
// call for an image that the device does not have or one made while an update runs) and the
// AbortReason. Kept out of SetImage's frame too.
[[gnu::noinline]] EFI_STATUS AnswerSetImage(const PayloadEvaluation &Evaluation,
                                            CHAR16 **AbortReason) {
  const RefusalOutcome Outcome = OutcomeOf(Evaluation.Refusal);
  if (Evaluation.Refusal > UpdateRefusal::WrongImageIndex) {
    RecordAttempt(Evaluation.Target, Evaluation.AttemptVersion, Outcome.LastAttemptStatus);
  }
  if (Evaluation.Refusal != UpdateRefusal::None && AbortReason != nullptr) {
    *AbortReason = AbortReasonText(Outcome.Reason, Evaluation.ReasonArguments);
  }
  return Outcome.SetImageStatus;
}

// Applies an authentic payload of a version not below the floor, and records the attempt either
// way. The payload is copied into pool memory first: the checks and the PD driver see that copy
// only, so neither the caller nor its Progress callback can change what is written or recorded
// after the check. A SetImage entered while one runs is refused. VendorCode is not used.
EFI_STATUS EFIAPI SetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, UINT8 ImageIndex, const VOID *Image,
                           UINTN ImageSize, const VOID *,
                           EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS Progress,
                           CHAR16 **AbortReason) {
  if (AbortReason != nullptr) {
    *AbortReason = nullptr;
  }
  PayloadEvaluation Evaluation;
  if (FmpSetImageRunning) {
    Evaluation = PayloadEvaluation{UpdateRefusal::Busy, 0, 0, {}, {}};
    return AnswerSetImage(Evaluation, AbortReason);
  }
  FmpSetImageRunning = true;
  VOID *Copy = nullptr;
  if (PayloadTooLarge(ImageSize)) {
    // Refused on its size alone, before any memory is taken for it.
    EvaluatePayload(ImageIndex, Image, ImageSize, &Evaluation);
  } else if (ImageIndex >= PD_FIRMWARE_IMAGE_INDEX && ImageIndex <= FmpImageCount &&
             Image != nullptr && ImageSize != 0 &&
             EfiIsError(FmpBootServices->AllocatePool(EfiBootServicesData, ImageSize, &Copy))) {
    Evaluation = PayloadEvaluation{UpdateRefusal::NoMemory,
                                   ClaimedVersion(Image, ImageSize),
                                   (UINTN)ImageIndex - PD_FIRMWARE_IMAGE_INDEX,
                                   {},
                                   {ImageSize, 0}};
    Copy = nullptr;
  } else {
    if (Copy != nullptr) {
      __builtin_memcpy(Copy, Image, ImageSize);
    }
    EvaluatePayload(ImageIndex, Copy, Copy != nullptr ? ImageSize : 0, &Evaluation);
    if (Evaluation.Refusal == UpdateRefusal::None) {
      Evaluation.Refusal = ApplyPayload(&Evaluation, Progress);
    }
  }
  const EFI_STATUS Status = AnswerSetImage(Evaluation, AbortReason);
  if (Copy != nullptr) {
    FmpBootServices->FreePool(Copy);
  }
  FmpSetImageRunning = false;
  return Status;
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
  return CheckImageAnswer(Evaluation.Refusal, ImageUpdatable);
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
