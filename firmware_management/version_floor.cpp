#include "firmware_management/version_floor.h"

#include "firmware_management/firmware_management_storage.h"
#include "firmware_management/running_image.h"
#include "firmware_management/update_state.h"

namespace {

UINT32 Highest(UINT32 Left, UINT32 Right) {
  return Left > Right ? Left : Right;
}

} // namespace

VersionsInEffect CurrentVersions(UINTN Target) {
  const PD_UPDATE_STATE &State = FmpUpdateStates[Target];
  const UINT32 Recorded = State.Applied != 0 ? State.AppliedVersion : FmpDeviceVersion;
  VersionsInEffect Versions = {Recorded, Recorded};
  if (State.Pending != 0) {
    Versions.Lowest = Highest(Versions.Lowest, State.PendingVersion);
  }
  UINT32 Running;
  if (ReadRunningVersion(Target, &Running)) {
    Versions.Version = Running;
    Versions.Lowest = Highest(Versions.Lowest, Running);
  }
  return Versions;
}
