#include "firmware_management/version_floor.h"

#include "firmware_management/firmware_management_storage.h"
#include "firmware_management/running_image.h"
#include "firmware_management/update_state.h"

namespace {

UINT32 Highest(UINT32 Left, UINT32 Right) {
  return Left > Right ? Left : Right;
}

} // namespace

VersionsInEffect CurrentVersions() {
  const UINT32 Recorded =
      FmpUpdateState.Applied != 0 ? FmpUpdateState.AppliedVersion : FmpDeviceVersion;
  VersionsInEffect Versions = {Recorded, Recorded};
  if (FmpUpdateState.Pending != 0) {
    Versions.Lowest = Highest(Versions.Lowest, FmpUpdateState.PendingVersion);
  }
  UINT32 Running;
  if (ReadRunningVersion(&Running)) {
    Versions.Version = Running;
    Versions.Lowest = Highest(Versions.Lowest, Running);
  }
  return Versions;
}
