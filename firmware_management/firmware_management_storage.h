// The firmware-management driver's module-level storage. All of it is zero when the image is
// loaded; FirmwareManagementEntry sets it again before anything reads it, and the interface is
// published only after the PD driver's interfaces and the device's facts are in place.
#pragma once

#include "firmware_management/firmware_management_constants.h"
#include "pd/update_protocol.h"
#include "pd/version_protocol.h"
#include "uefi/system_table.h"

// The two service tables of the system table that FirmwareManagementEntry received.
extern EFI_BOOT_SERVICES *FmpBootServices;
extern EFI_RUNTIME_SERVICES *FmpRuntimeServices;

// The PD driver's interfaces, once both are found.
extern PD_UPDATE_PROTOCOL *FmpPdUpdate;
extern PD_VERSION_PROTOCOL *FmpPdVersion;

// The handle that carries the published interface; NULL until it is installed.
extern EFI_HANDLE FmpHandle;

// True while SetImage runs: a SetImage entered again, from its Progress callback, is refused.
extern bool FmpSetImageRunning;

// What the PD driver reports about the device, read once before the interface is published: the
// image's size (BlockSize x BlockCount) and its version numbers as one version (1.1 is 0x00010001).
extern UINTN FmpImageSize;
extern UINT32 FmpDeviceVersion;

// The images of the device, 1 or 2, fixed before the interface is published: one per controller
// that the flash service reports, and one when it reports nothing.
extern UINTN FmpImageCount;

// The texts that each image's descriptor points to. The caller reads them and neither frees nor
// modifies them.
extern CHAR16 FmpImageIdNames[PD_FMP_MOST_IMAGES][PD_FMP_IMAGE_ID_NAME_CHARS];
extern CHAR16 FmpVersionNames[PD_FMP_MOST_IMAGES][PD_FMP_VERSION_NAME_CHARS];

// The driver's one instance of the interface; filled in when the image is built, never modified.
extern const EFI_FIRMWARE_MANAGEMENT_PROTOCOL FirmwareManagementInstance;
