#include "tools/pd_controller_bus/modelled_stall.h"

#include "pd_controller_flash/flash_crc32.h"

namespace {

EFI_BOOT_SERVICES *PatchedTable;
EFI_STALL FirmwareStall;
PdControllerModel *StalledModels;
UINT32 StalledModelCount;

constexpr UINT64 NANOSECONDS_PER_MICROSECOND = 1000;

EFI_STATUS EFIAPI ModelledStall(UINTN Microseconds) {
  for (UINT32 Index = 0; Index < StalledModelCount; Index++) {
    PdModelWait(StalledModels[Index], (UINT64)Microseconds * NANOSECONDS_PER_MICROSECOND);
  }
  return EFI_SUCCESS;
}

void SealBootServices(EFI_BOOT_SERVICES *BootServices) {
  EFI_TABLE_HEADER &Header = BootServices->Hdr;
  Header.CRC32 = 0;
  Header.CRC32 = PdFlashCrc32Update(PD_FLASH_CRC32_START, &Header, Header.HeaderSize);
}

} // namespace

void ReplaceStall(EFI_BOOT_SERVICES *BootServices, PdControllerModel *Models, UINT32 Count) {
  StalledModels = Models;
  StalledModelCount = Count;
  PatchedTable = BootServices;
  FirmwareStall = BootServices->Stall;
  BootServices->Stall = ModelledStall;
  SealBootServices(BootServices);
}

bool RestoreStall() {
  if (PatchedTable == nullptr) {
    return true;
  }
  EFI_BOOT_SERVICES *BootServices = PatchedTable;
  PatchedTable = nullptr;
  if (BootServices->Stall != ModelledStall) {
    return false;
  }
  BootServices->Stall = FirmwareStall;
  SealBootServices(BootServices);
  return true;
}
