#include "firmware_management/attempt_settling.h"

#include "firmware_management/capsule_result.h"
#include "firmware_management/running_image.h"
#include "firmware_management/update_state.h"

PendingImage ObservePendingImage() {
  PD_FLASH_RUNNING_IMAGE Running;
  if (!ReadRunningImage(&Running)) {
    return PendingImage::Unknown;
  }
  const bool Runs = Running.Region != PD_FLASH_NO_REGION &&
                    Running.Version == FmpUpdateState.PendingVersion &&
                    Running.ImageSize == FmpUpdateState.PendingImageSize &&
                    Running.ImageCrc32 == FmpUpdateState.PendingImageCrc32;
  return Runs ? PendingImage::Runs : PendingImage::NotRuns;
}

EFI_STATUS RecordPendingAttempt(UINT32 Version, UINT32 ImageSize, UINT32 ImageCrc32) {
  FmpUpdateState.LastAttemptVersion = Version;
  FmpUpdateState.LastAttemptStatus = PD_LAST_ATTEMPT_STATUS_INTERRUPTED;
  FmpUpdateState.Pending = 1;
  FmpUpdateState.PendingImageSize = ImageSize;
  FmpUpdateState.PendingImageCrc32 = ImageCrc32;
  FmpUpdateState.PendingVersion = Version;
  FmpUpdateState.ResultOwed = PD_RESULT_UNSETTLED;
  FmpUpdateState.ResultsBefore = LatestCapsuleResultIndex();
  return WriteUpdateState();
}

void EndPendingAttempt(PendingImage Shown) {
  const bool Runs = Shown == PendingImage::Runs;
  const UINT32 Version = FmpUpdateState.PendingVersion;
  FmpUpdateState.LastAttemptVersion = Version;
  FmpUpdateState.LastAttemptStatus =
      Runs ? LAST_ATTEMPT_STATUS_SUCCESS : PD_LAST_ATTEMPT_STATUS_INTERRUPTED;
  if (Runs) {
    FmpUpdateState.Applied = 1;
    FmpUpdateState.AppliedVersion = Version;
  }
  FmpUpdateState.Pending = 0;
  FmpUpdateState.PendingImageSize = 0;
  FmpUpdateState.PendingImageCrc32 = 0;
  FmpUpdateState.PendingVersion = 0;
  FmpUpdateState.ResultOwed = Runs ? PD_RESULT_SUCCEEDED : PD_RESULT_FAILED;
}

EFI_STATUS RecordAttempt(UINT32 AttemptVersion, UINT32 Status) {
  FmpUpdateState.LastAttemptVersion = AttemptVersion;
  FmpUpdateState.LastAttemptStatus = Status;
  return WriteUpdateState();
}

void SettleAttempt() {
  bool Changed = false;
  if (FmpUpdateState.Pending != 0) {
    const PendingImage Shown = ObservePendingImage();
    if (Shown == PendingImage::Unknown) {
      // The image may run or not: the attempt stays pending for a start that can tell, and its
      // count is the floor meanwhile.
      return;
    }
    EndPendingAttempt(Shown);
    Changed = true;
  }
  if (FmpUpdateState.ResultOwed != PD_RESULT_NONE) {
    // The firmware records a capsule's result right after SetImage returns; a reset or a power
    // cut before that leaves none. The result comes before the record that says it exists: a
    // reset in between finds the attempt as it was, and a result recorded since.
    if (LatestCapsuleResultIndex() == FmpUpdateState.ResultsBefore) {
      RecordCapsuleResult(FmpUpdateState.ResultOwed == PD_RESULT_SUCCEEDED ? EFI_SUCCESS
                                                                           : EFI_ABORTED);
    }
    FmpUpdateState.ResultOwed = PD_RESULT_NONE;
    Changed = true;
  }
  if (Changed) {
    WriteUpdateState();
  }
}
