// The update state's store: each image's record, read in any revision the driver ever wrote, and
// written whole at every change.
#include "firmware_management/update_state.h"

#include "firmware_management/capsule_result.h"
#include "firmware_management/firmware_management_storage.h"

PD_UPDATE_STATE FmpUpdateStates[PD_FMP_MOST_IMAGES];
EFI_STATUS FmpUpdateStateReadStatus[PD_FMP_MOST_IMAGES];

namespace {

constexpr PD_UPDATE_STATE NeverUpdated = {PD_UPDATE_STATE_SIGNATURE,
                                          PD_UPDATE_STATE_REVISION,
                                          0,
                                          0,
                                          0,
                                          LAST_ATTEMPT_STATUS_SUCCESS,
                                          0,
                                          0,
                                          0,
                                          0,
                                          PD_RESULT_NONE,
                                          PD_NO_CAPSULE_RESULT};

// A flag is 0 or 1, and what it qualifies is 0 without it.
bool IsFlag(UINT32 Flag, UINT32 Qualified) {
  return Flag == 1 || (Flag == 0 && Qualified == 0);
}

// The size of a record of Revision, or 0 for a revision the driver never wrote.
UINTN SizeOfRevision(UINT32 Revision) {
  switch (Revision) {
  case PD_UPDATE_STATE_REVISION_1:
    return PD_UPDATE_STATE_REVISION_1_SIZE;
  case PD_UPDATE_STATE_REVISION_2:
    return PD_UPDATE_STATE_REVISION_2_SIZE;
  case PD_UPDATE_STATE_REVISION:
    return sizeof(PD_UPDATE_STATE);
  default:
    return 0;
  }
}

// Stored is zeroed beyond the bytes read: an earlier revision's pending attempt carries no count
// of its own yet, and owes no result.
bool IsTrusted(const PD_UPDATE_STATE &Stored, UINTN Size, UINT32 Attributes) {
  const bool Unsettled = Stored.Pending == 1;
  return Size == SizeOfRevision(Stored.Revision) &&
         Attributes == PD_UPDATE_STATE_VARIABLE_ATTRIBUTES &&
         Stored.Signature == PD_UPDATE_STATE_SIGNATURE &&
         IsFlag(Stored.Applied, Stored.AppliedVersion) &&
         IsFlag(Stored.Pending,
                Stored.PendingImageSize | Stored.PendingImageCrc32 | Stored.PendingVersion) &&
         (Stored.Revision != PD_UPDATE_STATE_REVISION ||
          (Unsettled == (Stored.ResultOwed == PD_RESULT_UNSETTLED) &&
           Stored.ResultOwed <= PD_RESULT_FAILED && Stored.ResultsBefore <= PD_NO_CAPSULE_RESULT));
}

} // namespace

const CHAR16 *UpdateStateVariableName(UINTN Target) {
  return Target == 0 ? PD_UPDATE_STATE_VARIABLE_NAME : PD_UPDATE_STATE2_VARIABLE_NAME;
}

void LoadUpdateState(UINTN Target) {
  const CHAR16 *Name = UpdateStateVariableName(Target);
  PD_UPDATE_STATE &State = FmpUpdateStates[Target];
  PD_UPDATE_STATE Stored = {};
  UINTN Size = sizeof(Stored);
  UINT32 Attributes = 0;
  const EFI_STATUS Status = FmpRuntimeServices->GetVariable(Name, &PD_UPDATE_STATE_VARIABLE_GUID,
                                                            &Attributes, &Size, &Stored);
  State = NeverUpdated;
  FmpUpdateStateReadStatus[Target] = EFI_SUCCESS;
  if (Status == EFI_SUCCESS && IsTrusted(Stored, Size, Attributes)) {
    if (Stored.Revision != PD_UPDATE_STATE_REVISION && Stored.Pending == 1) {
      // An attempt that an earlier release left pending: its count was the last attempt's, and
      // no capsule result after it is known; the firmware has recorded none since this start.
      Stored.PendingVersion = Stored.LastAttemptVersion;
      Stored.ResultOwed = PD_RESULT_UNSETTLED;
      Stored.ResultsBefore = LatestCapsuleResultIndex();
    } else if (Stored.Revision != PD_UPDATE_STATE_REVISION) {
      Stored.ResultOwed = PD_RESULT_NONE;
      Stored.ResultsBefore = PD_NO_CAPSULE_RESULT;
    }
    State = Stored;
    State.Revision = PD_UPDATE_STATE_REVISION;
    return;
  }
  // The variable is there but is no record of this driver's: shorter, longer (too big for the
  // buffer), garbled, or made with other attributes, such as one that an operating system
  // created with runtime access before the driver first wrote it.
  if (Status == EFI_SUCCESS || Status == EFI_BUFFER_TOO_SMALL) {
    FmpRuntimeServices->SetVariable(Name, &PD_UPDATE_STATE_VARIABLE_GUID, 0, 0, nullptr);
  } else if (Status != EFI_NOT_FOUND) {
    // Any other failure says nothing of what is stored: not "never updated".
    FmpUpdateStateReadStatus[Target] = Status;
  }
}

// Nothing is written over a record that could not be read. One call for every write keeps the
// image small.
[[gnu::noinline]] EFI_STATUS WriteUpdateState(UINTN Target) {
  if (EfiIsError(FmpUpdateStateReadStatus[Target])) {
    return FmpUpdateStateReadStatus[Target];
  }
  return FmpRuntimeServices->SetVariable(
      UpdateStateVariableName(Target), &PD_UPDATE_STATE_VARIABLE_GUID,
      PD_UPDATE_STATE_VARIABLE_ATTRIBUTES, sizeof(PD_UPDATE_STATE), &FmpUpdateStates[Target]);
}
