#include "firmware_management/attempt_settling.h"

#include "firmware_management/capsule_result.h"
#include "firmware_management/firmware_management_storage.h"
#include "firmware_management/running_image.h"
#include "firmware_management/update_state.h"

PendingImage ObservePendingImage(UINTN Target) {
  const PD_UPDATE_STATE &State = FmpUpdateStates[Target];
  PD_FLASH_RUNNING_IMAGE Running;
  if (!ReadRunningImage(Target, &Running)) {
    return PendingImage::Unknown;
  }
  const bool Runs =
      Running.Region != PD_FLASH_NO_REGION && Running.Version == State.PendingVersion &&
      Running.ImageSize == State.PendingImageSize && Running.ImageCrc32 == State.PendingImageCrc32;
  return Runs ? PendingImage::Runs : PendingImage::NotRuns;
}

EFI_STATUS RecordPendingAttempt(UINTN Target, UINT32 Version, UINT32 ImageSize, UINT32 ImageCrc32) {
  PD_UPDATE_STATE &State = FmpUpdateStates[Target];
  State.LastAttemptVersion = Version;
  State.LastAttemptStatus = PD_LAST_ATTEMPT_STATUS_INTERRUPTED;
  State.Pending = 1;
  State.PendingImageSize = ImageSize;
  State.PendingImageCrc32 = ImageCrc32;
  State.PendingVersion = Version;
  State.ResultOwed = PD_RESULT_UNSETTLED;
  State.ResultsBefore = LatestCapsuleResultIndex();
  return WriteUpdateState(Target);
}

void EndPendingAttempt(UINTN Target, PendingImage Shown) {
  PD_UPDATE_STATE &State = FmpUpdateStates[Target];
  const bool Runs = Shown == PendingImage::Runs;
  const UINT32 Version = State.PendingVersion;
  State.LastAttemptVersion = Version;
  State.LastAttemptStatus = Runs ? LAST_ATTEMPT_STATUS_SUCCESS : PD_LAST_ATTEMPT_STATUS_INTERRUPTED;
  if (Runs) {
    State.Applied = 1;
    State.AppliedVersion = Version;
  }
  State.Pending = 0;
  State.PendingImageSize = 0;
  State.PendingImageCrc32 = 0;
  State.PendingVersion = 0;
  State.ResultOwed = Runs ? PD_RESULT_SUCCEEDED : PD_RESULT_FAILED;
}

EFI_STATUS RecordAttempt(UINTN Target, UINT32 AttemptVersion, UINT32 Status) {
  PD_UPDATE_STATE &State = FmpUpdateStates[Target];
  State.LastAttemptVersion = AttemptVersion;
  State.LastAttemptStatus = Status;
  return WriteUpdateState(Target);
}

namespace {

// Settles controller Target's attempt. LatestResult is the latest capsule result as this start
// found it, read at its first use (PD_NO_CAPSULE_RESULT + 1 until then): a result that the
// settling of the other image records is none of the firmware's.
void SettleAttempt(UINTN Target, UINT32 *LatestResult) {
  PD_UPDATE_STATE &State = FmpUpdateStates[Target];
  bool Changed = false;
  // The attempt's end was not known when SetImage returned (the controller did not answer, or
  // the power failed first).
  const bool EndFoundNow = State.Pending != 0;
  if (EndFoundNow) {
    const PendingImage Shown = ObservePendingImage(Target);
    if (Shown == PendingImage::Unknown) {
      // The image may run or not: the attempt stays pending for a start that can tell, and its
      // count is the floor meanwhile.
      return;
    }
    EndPendingAttempt(Target, Shown);
    Changed = true;
  }
  if (State.ResultOwed != PD_RESULT_NONE) {
    // The firmware records a capsule's result right after SetImage returns; a reset or a power
    // cut before that leaves none. The result comes before the record that says it exists: a
    // reset in between finds the attempt as it was, and a result recorded since.
    if (*LatestResult > PD_NO_CAPSULE_RESULT) {
      *LatestResult = LatestCapsuleResultIndex();
    }
    // A result recorded since, when the end is found only now, is the firmware's record of what
    // SetImage answered without knowing it: the attempt's own result follows it when they
    // disagree.
    const bool Succeeded = State.ResultOwed == PD_RESULT_SUCCEEDED;
    if (*LatestResult == State.ResultsBefore ||
        (EndFoundNow && CapsuleResultContradicts(*LatestResult, Target, Succeeded))) {
      RecordCapsuleResult(Target, Succeeded ? EFI_SUCCESS : EFI_ABORTED);
    }
    State.ResultOwed = PD_RESULT_NONE;
    Changed = true;
  }
  if (Changed) {
    WriteUpdateState(Target);
  }
}

} // namespace

void SettleAttempts() {
  UINT32 LatestResult = PD_NO_CAPSULE_RESULT + 1;
  for (UINTN Target = 0; Target < FmpImageCount; ++Target) {
    SettleAttempt(Target, &LatestResult);
  }
}
