#include "pd_flash_service/controller_search.h"

namespace {

bool SameGuid(const EFI_GUID *Left, const EFI_GUID &Right) {
  return Left != nullptr && __builtin_memcmp(Left, &Right, sizeof(Right)) == 0;
}

} // namespace

EFI_STATUS PdFindControllers(EFI_BOOT_SERVICES *BootServices, PdControllerDevices *Found) {
  *Found = PdControllerDevices{};
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EfiIsError(BootServices->LocateHandleBuffer(ByProtocol, &EFI_I2C_IO_PROTOCOL_GUID, nullptr,
                                                  &Count, &Handles))) {
    return EFI_NOT_FOUND;
  }
  Found->I2cDevices = Count;
  UINTN Controllers = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_I2C_IO_PROTOCOL *Io = nullptr;
    if (EfiIsError(BootServices->HandleProtocol(Handles[Index], &EFI_I2C_IO_PROTOCOL_GUID,
                                                (VOID **)&Io)) ||
        Io == nullptr || !SameGuid(Io->DeviceGuid, PD_CONTROLLER_I2C_DEVICE_GUID)) {
      continue;
    }
    if (Io->DeviceIndex >= PD_CONTROLLER_COUNT || Found->Io[Io->DeviceIndex] != nullptr) {
      Found->Unplaceable++;
      continue;
    }
    Found->Io[Io->DeviceIndex] = Io;
    Controllers++;
  }
  BootServices->FreePool(Handles);
  return Controllers == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}
