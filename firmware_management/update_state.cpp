// The update state: read once at entry, written after every update attempt.
#include "firmware_management/update_state.h"

#include "firmware_management/firmware_management_storage.h"

PD_UPDATE_STATE FmpUpdateState;

namespace {

constexpr PD_UPDATE_STATE NeverUpdated = {
    PD_UPDATE_STATE_SIGNATURE, PD_UPDATE_STATE_REVISION, 0, 0, 0, LAST_ATTEMPT_STATUS_SUCCESS};

bool IsTrusted(const PD_UPDATE_STATE &Stored, UINTN Size, UINT32 Attributes) {
  return Size == sizeof(PD_UPDATE_STATE) && Attributes == PD_UPDATE_STATE_VARIABLE_ATTRIBUTES &&
         Stored.Signature == PD_UPDATE_STATE_SIGNATURE &&
         Stored.Revision == PD_UPDATE_STATE_REVISION &&
         (Stored.Applied == 1 || (Stored.Applied == 0 && Stored.AppliedVersion == 0));
}

EFI_STATUS WriteUpdateState() {
  return FmpRuntimeServices->SetVariable(
      PD_UPDATE_STATE_VARIABLE_NAME, &PD_UPDATE_STATE_VARIABLE_GUID,
      PD_UPDATE_STATE_VARIABLE_ATTRIBUTES, sizeof(FmpUpdateState), &FmpUpdateState);
}

} // namespace

void LoadUpdateState() {
  PD_UPDATE_STATE Stored = {};
  UINTN Size = sizeof(Stored);
  UINT32 Attributes = 0;
  const EFI_STATUS Status = FmpRuntimeServices->GetVariable(
      PD_UPDATE_STATE_VARIABLE_NAME, &PD_UPDATE_STATE_VARIABLE_GUID, &Attributes, &Size, &Stored);
  if (Status == EFI_SUCCESS && IsTrusted(Stored, Size, Attributes)) {
    FmpUpdateState = Stored;
    return;
  }
  FmpUpdateState = NeverUpdated;
  // The variable is there but is no record of this driver's: shorter, longer (too big for the
  // buffer), garbled, or made with other attributes, such as one that an operating system
  // created with runtime access before the driver first wrote it. Any other failure of the read
  // leaves the variable alone.
  if (Status == EFI_SUCCESS || Status == EFI_BUFFER_TOO_SMALL) {
    FmpRuntimeServices->SetVariable(PD_UPDATE_STATE_VARIABLE_NAME, &PD_UPDATE_STATE_VARIABLE_GUID,
                                    0, 0, nullptr);
  }
}

UINT32 CurrentVersion() {
  return FmpUpdateState.Applied != 0 ? FmpUpdateState.AppliedVersion : FmpDeviceVersion;
}

EFI_STATUS RecordAttempt(UINT32 AttemptVersion, UINT32 Status) {
  FmpUpdateState.LastAttemptVersion = AttemptVersion;
  FmpUpdateState.LastAttemptStatus = Status;
  return WriteUpdateState();
}

EFI_STATUS RecordApplied(UINT32 Version) {
  FmpUpdateState.Applied = 1;
  FmpUpdateState.AppliedVersion = Version;
  return RecordAttempt(Version, LAST_ATTEMPT_STATUS_SUCCESS);
}
