#include "pd_flash_service/flash_protocol_service.h"

#include "firmware_console/console.h"
#include "pd_controller_flash/region_programming.h"

namespace {

PdFlashBlockDevice *FlashDisk;
UINT32 NextImageVersion = PD_FLASH_VERSION_UNKNOWN;
// One flash block of working memory, aligned for any disk's transfers.
alignas(PD_FLASH_BLOCK_SIZE) PdFlashScratch Scratch;

const CHAR16 *WriteResultText(PdFlashWriteResult Result) {
  switch (Result) {
  case PdFlashWriteResult::Written:
    return u"written, the controller boots it";
  case PdFlashWriteResult::ImageRefused:
    return u"refused: no image, or larger than a region; nothing written";
  case PdFlashWriteResult::DeviceError:
    return u"the flash could not be read or written";
  case PdFlashWriteResult::ReadBackMismatch:
    return u"the region did not read back as the image; the headers were not switched";
  }
  return u"unknown";
}

EFI_STATUS EFIAPI ReadRunningImage(PD_FLASH_PROTOCOL *, UINTN Target,
                                   PD_FLASH_RUNNING_IMAGE *Running) {
  // One controller, target 0.
  if (Target != 0 || Running == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PdFlashBootState State{};
  if (!ReadPdFlashBootState(PdFlashDeviceOver(*FlashDisk), Scratch, &State)) {
    return EFI_DEVICE_ERROR;
  }
  *Running = PdFlashRunningImage(State);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetNextImageVersion(PD_FLASH_PROTOCOL *, UINTN Target, UINT32 Version) {
  if (Target != 0) {
    return EFI_INVALID_PARAMETER;
  }
  NextImageVersion = Version;
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI WriteImage(UINTN Target, VOID *Image, UINTN ImageSize) {
  // The version holds for this one write.
  const UINT32 Version = NextImageVersion;
  NextImageVersion = PD_FLASH_VERSION_UNKNOWN;
  // One controller, target 0.
  if (Target != 0 || Image == nullptr || ImageSize == 0 || ImageSize > PD_FLASH_REGION_SIZE) {
    Report(u"PD flash: WriteImage target %lu, %,lu bytes refused\n", Target, ImageSize);
    return FALSE;
  }
  Report(u"PD flash: writing %,lu bytes, version 0x%08X\n", ImageSize, Version);
  const PdFlashWriteResult Result = ProgramPdFlashImage(PdFlashDeviceOver(*FlashDisk), Scratch,
                                                        Image, (UINT32)ImageSize, Version, nullptr);
  Report(u"PD flash: %s\n", WriteResultText(Result));
  return Result == PdFlashWriteResult::Written ? TRUE : FALSE;
}

PD_FLASH_PROTOCOL Instance = {PD_FLASH_PROTOCOL_REVISION, ReadRunningImage, SetNextImageVersion,
                              WriteImage};

} // namespace

PD_FLASH_PROTOCOL *PdFlashServiceOver(PdFlashBlockDevice &Disk) {
  FlashDisk = &Disk;
  NextImageVersion = PD_FLASH_VERSION_UNKNOWN;
  return &Instance;
}
