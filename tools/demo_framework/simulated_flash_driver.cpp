// PdSimulatedFlash.efi: the platform's driver of the PD controller's flash, a boot-service driver
// that publishes PD_FLASH_PROTOCOL on a handle of its own. The flash is a raw disk of its own
// (flash_block_device.h), laid out as the controller's boot ROM reads it
// (pd_controller_flash/flash_layout.h); WriteImage programs the region that does not run and
// switches the headers last (pd_controller_flash/region_programming.h), so that a power cut at any
// moment leaves the controller a whole image, and ReadRunningImage answers with the controller's
// boot rule. Platform scripts and the demo framework load it before the firmware-management
// driver; with the power-cut test setting on its boot volume (power_cut_setting.h) it numbers
// every point of the boot at which a power cut can fall and can reset the machine at one.
#include "pd/flash_protocol.h"
#include "pd_controller_flash/region_programming.h"
#include "tools/demo_framework/boot_volume.h"
#include "tools/demo_framework/console.h"
#include "tools/demo_framework/flash_block_device.h"
#include "tools/demo_framework/power_cut_points.h"
#include "uefi/loaded_image.h"

namespace {

EFI_HANDLE FlashHandle;
PdFlashBlockDevice FlashDisk;
UINT32 NextImageVersion;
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

void StepDone(VOID *, PdFlashStep Step, UINT32 Region, UINT32 Index) {
  switch (Step) {
  case PdFlashStep::TargetHeaderErased:
    PassPowerCutPoint(u"PD flash header %u erased (region %u about to be programmed)", Region,
                      Region);
    break;
  case PdFlashStep::RegionBlockWritten:
    PassRegionBlockPoint(Region, Index + 1, PD_FLASH_REGION_BLOCKS);
    break;
  case PdFlashStep::RegionReadBack:
    // A read changes nothing on the flash: no point of its own.
    break;
  case PdFlashStep::TargetHeaderWritten:
    PassPowerCutPoint(u"PD flash header %u written (region %u valid)", Region, Region);
    break;
  case PdFlashStep::RunningHeaderErased:
    PassPowerCutPoint(u"PD flash header %u erased (region 1 boots)", Region);
    break;
  }
}

void ReportRunning(const CHAR16 *Label, const PD_FLASH_RUNNING_IMAGE &Running) {
  if (Running.Region == PD_FLASH_NO_REGION) {
    Report(u"%s blank: no valid region, the controller runs no image\n", Label);
    return;
  }
  Report(u"%s region %u, version 0x%08X, %,u bytes, CRC-32 %08X, sequence %u\n", Label,
         Running.Region, Running.Version, Running.ImageSize, Running.ImageCrc32, Running.Sequence);
}

EFI_STATUS EFIAPI ReadRunningImage(PD_FLASH_PROTOCOL *, PD_FLASH_RUNNING_IMAGE *Running) {
  if (Running == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PdFlashBootState State{};
  if (!ReadPdFlashBootState(PdFlashDeviceOver(FlashDisk), Scratch, &State)) {
    return EFI_DEVICE_ERROR;
  }
  *Running = PdFlashRunningImage(State);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetNextImageVersion(PD_FLASH_PROTOCOL *, UINT32 Version) {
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
  const PdFlashProgress Progress{nullptr, StepDone};
  const PdFlashWriteResult Result = ProgramPdFlashImage(
      PdFlashDeviceOver(FlashDisk), Scratch, Image, (UINT32)ImageSize, Version, &Progress);
  Report(u"PD flash: %s\n", WriteResultText(Result));
  NoteFlashHandOff();
  return Result == PdFlashWriteResult::Written ? TRUE : FALSE;
}

PD_FLASH_PROTOCOL FlashInstance = {PD_FLASH_PROTOCOL_REVISION, ReadRunningImage,
                                   SetNextImageVersion, WriteImage};

// The power-cut test setting, when the boot volume holds it.
bool ReadPowerCutSetting(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *BootServices,
                         PowerCutSetting *Setting, bool *Present) {
  *Present = false;
  BootVolume Volume{};
  if (EfiIsError(OpenBootVolume(ImageHandle, BootServices, &Volume))) {
    // Loaded from memory (by the demo framework): the volume of the image that loaded it.
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
    if (EfiIsError(BootServices->HandleProtocol(ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                                (VOID **)&Loaded)) ||
        Loaded->ParentHandle == nullptr ||
        EfiIsError(OpenBootVolume(Loaded->ParentHandle, BootServices, &Volume))) {
      return true;
    }
  }
  LoadedFile File{};
  const EFI_STATUS Status = ReadWholeFile(Volume, POWER_CUT_SETTING_PATH, &File);
  Volume.Root->Close(Volume.Root);
  if (EfiIsError(Status)) {
    return true;
  }
  *Present = true;
  const bool Understood = ParsePowerCutSetting((const CHAR8 *)File.Data, File.Size, Setting);
  BootServices->FreePool(File.Data);
  return Understood;
}

} // namespace

extern "C" EFI_STATUS EFIAPI SimulatedFlashEntry(EFI_HANDLE ImageHandle,
                                                 EFI_SYSTEM_TABLE *SystemTable) {
  AttachConsole(SystemTable->ConOut);
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  NextImageVersion = PD_FLASH_VERSION_UNKNOWN;
  const PdFlashSearchResult Search = FindPdFlashBlockDevice(BootServices, Scratch, &FlashDisk);
  if (Search.Outcome != PdFlashSearch::Found) {
    Report(u"PD flash: %s among %lu disks\n",
           Search.Outcome == PdFlashSearch::SeveralMatch
               ? u"several disks are PD controller flashes"
               : u"no PD controller flash (a whole disk of 274,432 bytes, identified)",
           Search.DisksSeen);
    return EFI_NOT_FOUND;
  }
  PD_FLASH_RUNNING_IMAGE Running{};
  if (EfiIsError(ReadRunningImage(&FlashInstance, &Running))) {
    Report(u"PD flash: the flash cannot be read\n");
    return EFI_DEVICE_ERROR;
  }
  ReportRunning(u"PD flash: found; the controller runs", Running);

  PowerCutSetting Setting{};
  bool SettingPresent = false;
  if (!ReadPowerCutSetting(ImageHandle, BootServices, &Setting, &SettingPresent)) {
    Report(u"PD flash: %s is not understood: no power-cut test\n", POWER_CUT_SETTING_PATH);
  } else if (SettingPresent) {
    StartPowerCutPoints(SystemTable, Setting);
    if (Setting.CutAtBlock != POWER_CUT_NOWHERE) {
      Report(u"PD flash: power-cut test: the power is cut after region block %u\n",
             Setting.CutAtBlock);
    } else if (Setting.CutAt == POWER_CUT_NOWHERE) {
      Report(u"PD flash: power-cut test: every point numbered, no cut\n");
    } else {
      Report(u"PD flash: power-cut test: the power is cut at point %u\n", Setting.CutAt);
    }
  }
  FlashHandle = nullptr;
  return BootServices->InstallProtocolInterface(&FlashHandle, &PD_FLASH_PROTOCOL_GUID,
                                                EFI_NATIVE_INTERFACE, &FlashInstance);
}
