// Whether firmware enforces Secure Boot, and what it does with driver images that it must refuse:
// a copy read from the boot volume is handed to LoadImage, and to StartImage should LoadImage
// hand back an image handle all the same. The handles that carry the driver's interfaces are
// counted before and after, so that a copy that ran shows even where its start was reported as
// a failure.
#pragma once

#include "tools/demo_framework/boot_volume.h"

struct SecureBootState {
  EFI_STATUS VariableStatus; // what GetVariable answered for the SecureBoot variable
  UINTN Size;
  UINT8 Value;
  bool Enforced; // the variable holds the one byte 1
};

SecureBootState ReadSecureBootState(EFI_RUNTIME_SERVICES *RuntimeServices);

// How many handles carry each of the driver's interfaces; HandleCountUnknown when firmware could
// not tell.
struct InterfaceHandles {
  UINTN Update;
  UINTN Version;
};
inline constexpr UINTN HandleCountUnknown = ~(UINTN)0;

struct RefusedImageLoad {
  EFI_STATUS ReadStatus; // reading the copy from the boot volume, before anything else
  UINTN FileSize;
  EFI_STATUS LoadStatus;
  bool HandleReturned;
  EFI_STATUS StartStatus;  // when a handle came back
  EFI_STATUS UnloadStatus; // when a handle came back and its start failed
  InterfaceHandles Before;
  InterfaceHandles After;
};

// Asks firmware to load the image File (and, given a handle, to start it); a handle whose start
// failed is unloaded again. Fills everything of Load but ReadStatus, which is the caller's.
void TryRefusedImage(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ParentImage,
                     const LoadedFile &File, RefusedImageLoad *Load);

// A status that says the image's signature was not accepted.
bool IsSecurityStatus(EFI_STATUS Status);

// LoadImage answered with a security status and, if it handed back a handle, StartImage did too.
bool WasRefused(const RefusedImageLoad &Load);

// The same number of handles carries each interface after the attempt as before it.
bool InstalledNoInterface(const RefusedImageLoad &Load);
