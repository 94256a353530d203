// PdFlashService.efi: the platform's service of the PD controller's flash, a boot-service driver
// that publishes PD_FLASH_PROTOCOL on a handle of its own. The flash is a raw disk of its own
// under EFI_BLOCK_IO_PROTOCOL (flash_block_device.h), laid out as the controller's boot ROM reads
// it (pd_controller_flash/flash_layout.h). A platform starts it before the firmware-management
// driver, which asks it what the controller runs; it needs nothing but the flash disk and the
// boot services.
#include "firmware_console/console.h"
#include "pd_flash_service/flash_protocol_service.h"
#include "uefi/system_table.h"

namespace {

EFI_HANDLE FlashHandle;
PdFlashBlockDevice FlashDisk;
// Working memory of the search: the identification block.
alignas(PD_FLASH_BLOCK_SIZE) PdFlashScratch SearchScratch;

void ReportRunning(const PD_FLASH_RUNNING_IMAGE &Running) {
  if (Running.Region == PD_FLASH_NO_REGION) {
    Report(u"PD flash: found; the controller runs blank: no valid region, the controller "
           u"runs no image\n");
    return;
  }
  Report(u"PD flash: found; the controller runs region %u, version 0x%08X, %,u bytes, CRC-32 %08X, "
         u"sequence %u\n",
         Running.Region, Running.Version, Running.ImageSize, Running.ImageCrc32, Running.Sequence);
}

} // namespace

extern "C" EFI_STATUS EFIAPI PdFlashServiceEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  AttachConsole(SystemTable->ConOut);
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  const PdFlashSearchResult Search =
      FindPdFlashBlockDevice(BootServices, SearchScratch, &FlashDisk);
  if (Search.Outcome != PdFlashSearch::Found) {
    Report(u"PD flash: %s among %lu disks\n",
           Search.Outcome == PdFlashSearch::SeveralMatch
               ? u"several disks are PD controller flashes"
               : u"no PD controller flash (a whole disk of 274,432 bytes, identified)",
           Search.DisksSeen);
    return EFI_NOT_FOUND;
  }
  PD_FLASH_PROTOCOL *Service = PdFlashServiceOver(FlashDisk);
  PD_FLASH_RUNNING_IMAGE Running{};
  if (EfiIsError(Service->ReadRunningImage(Service, 0, &Running))) {
    Report(u"PD flash: the flash cannot be read\n");
    return EFI_DEVICE_ERROR;
  }
  ReportRunning(Running);
  FlashHandle = nullptr;
  return BootServices->InstallProtocolInterface(&FlashHandle, &PD_FLASH_PROTOCOL_GUID,
                                                EFI_NATIVE_INTERFACE, Service);
}
