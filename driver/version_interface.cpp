// The version interface: its one operation and the instance that DriverEntry publishes.
// The operation never reads This.
#include "driver/driver_constants.h"
#include "driver/driver_storage.h"
#include "driver/published_interfaces.h"
#include "print/print.h"

namespace {

// Bytes 4 to 7 of the record are left as they are. The addresses handed out stay valid, and
// their texts unchanged, for the life of the driver.
EFI_STATUS EFIAPI GetVersionInfo(PD_VERSION_PROTOCOL *, PD_VERSION_INFO *Info) {
  Info->FirstNumber = PD_VERSION_FIRST_NUMBER;
  Info->SecondNumber = PD_VERSION_SECOND_NUMBER;
  Info->Name = PD_FIRMWARE_NAME;
  WidePrint(VersionTextBuffer, sizeof(VersionTextBuffer), PD_VERSION_FORMAT, PD_VERSION_VALUE);
  Info->VersionText = VersionTextBuffer;
  return EFI_SUCCESS;
}

} // namespace

constinit const PD_VERSION_PROTOCOL VersionProtocolInstance = {GetVersionInfo, 0, 0};
