// The update state: read at entry, settled with what the controller runs when the device is
// published, written before an image is handed to the PD driver and after every attempt.
#include "firmware_management/update_state.h"

#include "firmware_management/capsule_result.h"
#include "firmware_management/firmware_management_storage.h"
#include "firmware_management/running_image.h"

PD_UPDATE_STATE FmpUpdateState;
EFI_STATUS FmpUpdateStateReadStatus;

namespace {

constexpr PD_UPDATE_STATE NeverUpdated = {PD_UPDATE_STATE_SIGNATURE,
                                          PD_UPDATE_STATE_REVISION,
                                          0,
                                          0,
                                          0,
                                          LAST_ATTEMPT_STATUS_SUCCESS,
                                          0,
                                          0,
                                          0};

// A flag is 0 or 1, and what it qualifies is 0 without it.
bool IsFlag(UINT32 Flag, UINT32 Qualified) {
  return Flag == 1 || (Flag == 0 && Qualified == 0);
}

// Today's record, or one of revision 1 (whose pending attempt reads as none: Stored is zeroed
// beyond the bytes read).
bool IsTrusted(const PD_UPDATE_STATE &Stored, UINTN Size, UINT32 Attributes) {
  const bool KnownRevision =
      (Stored.Revision == PD_UPDATE_STATE_REVISION && Size == sizeof(PD_UPDATE_STATE)) ||
      (Stored.Revision == PD_UPDATE_STATE_REVISION_1 && Size == PD_UPDATE_STATE_REVISION_1_SIZE);
  return KnownRevision && Attributes == PD_UPDATE_STATE_VARIABLE_ATTRIBUTES &&
         Stored.Signature == PD_UPDATE_STATE_SIGNATURE &&
         IsFlag(Stored.Applied, Stored.AppliedVersion) &&
         IsFlag(Stored.Pending, Stored.PendingImageSize | Stored.PendingImageCrc32);
}

// Nothing is written over a record that could not be read. One call for every write keeps the
// image small.
[[gnu::noinline]] EFI_STATUS WriteUpdateState() {
  if (EfiIsError(FmpUpdateStateReadStatus)) {
    return FmpUpdateStateReadStatus;
  }
  return FmpRuntimeServices->SetVariable(
      PD_UPDATE_STATE_VARIABLE_NAME, &PD_UPDATE_STATE_VARIABLE_GUID,
      PD_UPDATE_STATE_VARIABLE_ATTRIBUTES, sizeof(FmpUpdateState), &FmpUpdateState);
}

void MarkApplied(UINT32 Version) {
  FmpUpdateState.Applied = 1;
  FmpUpdateState.AppliedVersion = Version;
}

void SetPending(UINT32 Pending, UINT32 ImageSize, UINT32 ImageCrc32) {
  FmpUpdateState.Pending = Pending;
  FmpUpdateState.PendingImageSize = ImageSize;
  FmpUpdateState.PendingImageCrc32 = ImageCrc32;
}

} // namespace

void LoadUpdateState() {
  PD_UPDATE_STATE Stored = {};
  UINTN Size = sizeof(Stored);
  UINT32 Attributes = 0;
  const EFI_STATUS Status = FmpRuntimeServices->GetVariable(
      PD_UPDATE_STATE_VARIABLE_NAME, &PD_UPDATE_STATE_VARIABLE_GUID, &Attributes, &Size, &Stored);
  FmpUpdateState = NeverUpdated;
  FmpUpdateStateReadStatus = EFI_SUCCESS;
  if (Status == EFI_SUCCESS && IsTrusted(Stored, Size, Attributes)) {
    FmpUpdateState = Stored;
    FmpUpdateState.Revision = PD_UPDATE_STATE_REVISION;
    return;
  }
  // The variable is there but is no record of this driver's: shorter, longer (too big for the
  // buffer), garbled, or made with other attributes, such as one that an operating system
  // created with runtime access before the driver first wrote it.
  if (Status == EFI_SUCCESS || Status == EFI_BUFFER_TOO_SMALL) {
    FmpRuntimeServices->SetVariable(PD_UPDATE_STATE_VARIABLE_NAME, &PD_UPDATE_STATE_VARIABLE_GUID,
                                    0, 0, nullptr);
  } else if (Status != EFI_NOT_FOUND) {
    // Any other failure says nothing of what is stored: not "never updated".
    FmpUpdateStateReadStatus = Status;
  }
}

void ReconcilePendingAttempt() {
  if (FmpUpdateState.Pending == 0) {
    return;
  }
  PD_FLASH_RUNNING_IMAGE Running;
  const bool Reported = ReadRunningImage(&Running);
  const UINT32 Count = FmpUpdateState.LastAttemptVersion;
  const bool ImageRuns = Reported && Running.Region != PD_FLASH_NO_REGION &&
                         Running.Version == Count &&
                         Running.ImageSize == FmpUpdateState.PendingImageSize &&
                         Running.ImageCrc32 == FmpUpdateState.PendingImageCrc32;
  SetPending(0, 0, 0);
  if (!Reported) {
    // The image may run: its count is the floor for this boot, and the attempt stays
    // interrupted; the stored record keeps it pending for a start that can tell.
    MarkApplied(Count);
    return;
  }
  if (ImageRuns) {
    MarkApplied(Count);
    FmpUpdateState.LastAttemptStatus = LAST_ATTEMPT_STATUS_SUCCESS;
    WriteUpdateState();
    return;
  }
  // Otherwise the controller runs the image it ran before, or none: the attempt failed, and its
  // status says it was interrupted. The capsule it came in was never given a result: it gets one
  // before the attempt is settled, so that a reset in between leaves the attempt pending and the
  // next start gives the result again, rather than a settled attempt whose capsule has none.
  RecordInterruptedCapsuleResult();
  WriteUpdateState();
}

VersionsInEffect CurrentVersions() {
  const UINT32 Recorded =
      FmpUpdateState.Applied != 0 ? FmpUpdateState.AppliedVersion : FmpDeviceVersion;
  VersionsInEffect Versions = {Recorded, Recorded};
  UINT32 Running;
  if (ReadRunningVersion(&Running)) {
    Versions.Version = Running;
    Versions.Lowest = Running > Recorded ? Running : Recorded;
  }
  return Versions;
}

EFI_STATUS RecordPendingAttempt(UINT32 Version, UINT32 ImageSize, UINT32 ImageCrc32) {
  FmpUpdateState.LastAttemptVersion = Version;
  FmpUpdateState.LastAttemptStatus = PD_LAST_ATTEMPT_STATUS_INTERRUPTED;
  SetPending(1, ImageSize, ImageCrc32);
  return WriteUpdateState();
}

EFI_STATUS RecordAttempt(UINT32 AttemptVersion, UINT32 Status) {
  FmpUpdateState.LastAttemptVersion = AttemptVersion;
  FmpUpdateState.LastAttemptStatus = Status;
  SetPending(0, 0, 0);
  return WriteUpdateState();
}

EFI_STATUS RecordApplied(UINT32 Version) {
  MarkApplied(Version);
  return RecordAttempt(Version, LAST_ATTEMPT_STATUS_SUCCESS);
}
