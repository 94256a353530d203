// Loads the driver image from memory and starts it as a platform's driver dispatcher would, then
// finds its two interfaces by GUID, the way an update framework does.
#pragma once

#include "pd/update_protocol.h"
#include "pd/version_protocol.h"
#include "tools/demo_framework/boot_volume.h"
#include "uefi/system_table.h"

struct LoadedDriver {
  EFI_STATUS LoadStatus;
  EFI_STATUS StartStatus; // what DriverEntry returned
  EFI_HANDLE ImageHandle;
  // Where firmware put the image, and the memory type of its code (from its loaded-image record).
  const UINT8 *ImageBase;
  UINT64 ImageSize;
  EFI_MEMORY_TYPE ImageCodeType;
  EFI_STATUS UpdateLocateStatus;
  PD_UPDATE_PROTOCOL *Update;
  EFI_STATUS VersionLocateStatus;
  PD_VERSION_PROTOCOL *Version;
};

// Loads and starts the image only: LoadStatus, StartStatus and where it lies. Returns false at the
// first step that failed.
bool LoadAndStartImage(EFI_HANDLE ParentImage, EFI_BOOT_SERVICES *BootServices,
                       const LoadedFile &Image, LoadedDriver *Driver);

// Fills Driver step by step; returns false at the first step that failed, whose status says why.
bool LoadAndStartDriver(EFI_HANDLE ParentImage, EFI_BOOT_SERVICES *BootServices,
                        const LoadedFile &Image, LoadedDriver *Driver);

// The interface installed for Protocol on the driver's own image handle, or nullptr.
VOID *InterfaceOnDriverHandle(EFI_BOOT_SERVICES *BootServices, const LoadedDriver &Driver,
                              const EFI_GUID &Protocol);

// Whether Address lies inside the driver's image in memory.
bool InsideDriverImage(const LoadedDriver &Driver, const VOID *Address);
