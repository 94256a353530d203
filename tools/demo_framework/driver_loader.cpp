#include "tools/demo_framework/driver_loader.h"

#include "uefi/loaded_image.h"

bool LoadAndStartImage(EFI_HANDLE ParentImage, EFI_BOOT_SERVICES *BootServices,
                       const LoadedFile &Image, LoadedDriver *Driver) {
  *Driver = LoadedDriver{};
  Driver->LoadStatus = BootServices->LoadImage(FALSE, ParentImage, nullptr, Image.Data, Image.Size,
                                               &Driver->ImageHandle);
  if (EfiIsError(Driver->LoadStatus)) {
    return false;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (!EfiIsError(BootServices->HandleProtocol(Driver->ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                               (VOID **)&Loaded))) {
    Driver->ImageBase = (const UINT8 *)Loaded->ImageBase;
    Driver->ImageSize = Loaded->ImageSize;
    Driver->ImageCodeType = Loaded->ImageCodeType;
  }
  Driver->StartStatus = BootServices->StartImage(Driver->ImageHandle, nullptr, nullptr);
  return !EfiIsError(Driver->StartStatus);
}

bool LoadAndStartDriver(EFI_HANDLE ParentImage, EFI_BOOT_SERVICES *BootServices,
                        const LoadedFile &Image, LoadedDriver *Driver) {
  if (!LoadAndStartImage(ParentImage, BootServices, Image, Driver)) {
    return false;
  }
  Driver->UpdateLocateStatus =
      BootServices->LocateProtocol(&PD_UPDATE_PROTOCOL_GUID, nullptr, (VOID **)&Driver->Update);
  Driver->VersionLocateStatus =
      BootServices->LocateProtocol(&PD_VERSION_PROTOCOL_GUID, nullptr, (VOID **)&Driver->Version);
  return !EfiIsError(Driver->UpdateLocateStatus) && !EfiIsError(Driver->VersionLocateStatus) &&
         Driver->Update != nullptr && Driver->Version != nullptr;
}

VOID *InterfaceOnDriverHandle(EFI_BOOT_SERVICES *BootServices, const LoadedDriver &Driver,
                              const EFI_GUID &Protocol) {
  VOID *Interface = nullptr;
  if (EfiIsError(BootServices->HandleProtocol(Driver.ImageHandle, &Protocol, &Interface))) {
    return nullptr;
  }
  return Interface;
}

bool InsideDriverImage(const LoadedDriver &Driver, const VOID *Address) {
  const UINT8 *Byte = (const UINT8 *)Address;
  return Driver.ImageBase != nullptr && Byte >= Driver.ImageBase &&
         Byte < Driver.ImageBase + Driver.ImageSize;
}
