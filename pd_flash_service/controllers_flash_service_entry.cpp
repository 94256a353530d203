// PdFlashService.efi: the platform's flash service for its PD controllers, a boot-service
// driver that publishes PD_FLASH_PROTOCOL on a handle of its own. Each controller is an I2C device
// that the platform's I2C stack publishes (pd/controller_i2c_device.h); the service needs nothing
// but those devices and the boot services. A platform starts it after its I2C stack and before the
// firmware-management driver, which asks it what the controllers run.
#include "firmware_console/console.h"
#include "pd_flash_service/controllers_flash_service.h"
#include "uefi/system_table.h"

namespace {

EFI_HANDLE ServiceHandle;
PdControllerDevices Devices;

} // namespace

extern "C" EFI_STATUS EFIAPI PdFlashServiceEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  AttachConsole(SystemTable->ConOut);
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  if (EfiIsError(PdFindControllers(BootServices, &Devices))) {
    Report(u"PD flash: no PD controller among %lu I2C devices\n", Devices.I2cDevices);
    return EFI_NOT_FOUND;
  }
  if (Devices.Unplaceable != 0) {
    Report(u"PD flash: %lu PD controllers ignored: device index out of range or taken\n",
           Devices.Unplaceable);
  }
  PD_FLASH_PROTOCOL *Service = PdControllersFlashServiceOver(Devices, BootServices->Stall);
  PdCheckControllersAtStart();
  ServiceHandle = nullptr;
  return BootServices->InstallProtocolInterface(&ServiceHandle, &PD_FLASH_PROTOCOL_GUID,
                                                EFI_NATIVE_INTERFACE, Service);
}
