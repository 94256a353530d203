// DriverEntry: keeps the platform's tables and publishes both interfaces on the image handle.
#include "driver/driver_entry.h"

#include "driver/driver_storage.h"
#include "driver/published_interfaces.h"

extern "C" EFI_STATUS EFIAPI DriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  DriverImageHandle = ImageHandle;
  DriverSystemTable = SystemTable;
  DriverBootServices = SystemTable->BootServices;
  DriverRuntimeServices = SystemTable->RuntimeServices;

  // Both installations go through the same variable, so that both interfaces land on one handle.
  EFI_HANDLE Handle = ImageHandle;
  VOID *const UpdateInterface = const_cast<PD_UPDATE_PROTOCOL *>(&UpdateProtocolInstance);
  VOID *const VersionInterface = const_cast<PD_VERSION_PROTOCOL *>(&VersionProtocolInstance);

  // Without its update interface the driver serves nothing: report that at once.
  const EFI_STATUS UpdateStatus = DriverBootServices->InstallProtocolInterface(
      &Handle, &PD_UPDATE_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, UpdateInterface);
  if (EfiIsError(UpdateStatus)) {
    return UpdateStatus;
  }

  const EFI_STATUS VersionStatus = DriverBootServices->InstallProtocolInterface(
      &Handle, &PD_VERSION_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, VersionInterface);
  if (EfiIsError(VersionStatus)) {
    // The dispatcher may unload an image whose entry point fails: leave nothing of it published.
    DriverBootServices->UninstallProtocolInterface(Handle, &PD_UPDATE_PROTOCOL_GUID,
                                                   UpdateInterface);
  }
  return VersionStatus;
}
