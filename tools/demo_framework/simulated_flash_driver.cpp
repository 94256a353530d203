// PdSimulatedFlash.efi: the PD controller's flash as a platform's boot-service driver. It
// publishes PD_FLASH_PROTOCOL on a handle of its own and keeps every image that WriteImage
// receives in a file on its boot volume (simulated_flash_file.h). Platform scripts load it
// before the PD drivers when the firmware itself applies capsules, with no framework running
// that could publish the flash in memory; the write then survives the reset that follows.
#include "pd/flash_protocol.h"
#include "tools/demo_framework/boot_volume.h"
#include "tools/demo_framework/simulated_flash.h"
#include "tools/demo_framework/simulated_flash_file.h"

namespace {

EFI_HANDLE DriverImage;
EFI_BOOT_SERVICES *BootServices;
EFI_HANDLE FlashHandle;

BOOLEAN EFIAPI PersistentWriteImage(UINTN Target, VOID *Image, UINTN ImageSize) {
  // One controller, target 0, with the framework's simulated flash's capacity.
  if (Target != 0 || Image == nullptr || ImageSize == 0 || ImageSize > SIMULATED_FLASH_CAPACITY) {
    return FALSE;
  }
  BootVolume Volume{};
  if (EfiIsError(OpenBootVolume(DriverImage, BootServices, &Volume))) {
    return FALSE;
  }
  const EFI_STATUS Status = WriteWholeFile(Volume, SIMULATED_FLASH_FILE_PATH, Image, ImageSize);
  Volume.Root->Close(Volume.Root);
  return EfiIsError(Status) ? FALSE : TRUE;
}

// The members before WriteImage belong to the flash driver; the update driver never calls them.
PD_FLASH_PROTOCOL FlashInstance = {0, nullptr, nullptr, PersistentWriteImage};

} // namespace

extern "C" EFI_STATUS EFIAPI SimulatedFlashEntry(EFI_HANDLE ImageHandle,
                                                 EFI_SYSTEM_TABLE *SystemTable) {
  DriverImage = ImageHandle;
  BootServices = SystemTable->BootServices;
  FlashHandle = nullptr;
  return BootServices->InstallProtocolInterface(&FlashHandle, &PD_FLASH_PROTOCOL_GUID,
                                                EFI_NATIVE_INTERFACE, &FlashInstance);
}
