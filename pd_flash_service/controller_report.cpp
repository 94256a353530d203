#include "pd_flash_service/controller_report.h"

#include "pd_controller_flash/boot_rule.h"
#include "pd_flash_service/controller_commands.h"

namespace {

// FLvy of both headers: the PD_FLASH_BOOT_ valid bits.
EFI_STATUS ReadValidRegions(PdHostInterface &Host, UINT32 *BootFlags) {
  constexpr UINT32 ValidBits[PD_FLASH_REGION_COUNT] = {PD_FLASH_BOOT_REGION0_VALID,
                                                       PD_FLASH_BOOT_REGION1_VALID};
  for (UINT32 Region = 0; Region < PD_FLASH_REGION_COUNT; Region++) {
    bool Valid = false;
    const EFI_STATUS Status =
        PdFlashVerify(Host, PdFlashHeaderAddress(Region), PD_FLASH_REGION_SIZE, &Valid);
    if (EfiIsError(Status)) {
      return Status;
    }
    *BootFlags |= Valid ? ValidBits[Region] : 0U;
  }
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS PdReadControllerReport(PdHostInterface &Host, PdControllerReport *Report) {
  *Report = PdControllerReport{};
  Report->Running.Region = PD_FLASH_NO_REGION;
  UINT32 Flags = 0;
  EFI_STATUS Status = PdReadMode(Host, &Report->Mode);
  if (!EfiIsError(Status) && Report->Mode == PD_MODE_APP) {
    Status = PdReadVersion(Host, &Report->VersionRegister);
  }
  if (!EfiIsError(Status)) {
    Status = PdReadBootFlags(Host, &Flags);
  }
  if (!EfiIsError(Status)) {
    Status = ReadValidRegions(Host, &Report->Running.BootFlags);
  }
  if (EfiIsError(Status)) {
    return EFI_DEVICE_ERROR;
  }
  if (Report->Mode != PD_MODE_APP) {
    return EFI_SUCCESS;
  }
  const UINT32 Region = PdBootFlagsRegion(Flags);
  if (Region == PD_BOOT_NO_REGION) {
    return EFI_DEVICE_ERROR;
  }
  PD_FLASH_REGION_HEADER Read;
  PD_FLASH_REGION_HEADER Record;
  if (EfiIsError(PdFlashReadRecord(Host, PdFlashHeaderAddress(Region), &Read)) ||
      !PdFlashHeaderIntact(&Read, Region, &Record)) {
    return EFI_DEVICE_ERROR;
  }
  PD_FLASH_RUNNING_IMAGE &Running = Report->Running;
  Running.BootFlags |= Region == 1 ? PD_FLASH_BOOT_RUNS_REGION1 : 0U;
  Running.Region = Region;
  Running.Version = Record.Version;
  Running.ImageSize = Record.ImageSize;
  Running.ImageCrc32 = Record.ImageCrc32;
  Running.Sequence = Record.Sequence;
  return EFI_SUCCESS;
}
