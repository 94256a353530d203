#include "firmware_management/firmware_management_storage.h"

EFI_BOOT_SERVICES *FmpBootServices;
EFI_RUNTIME_SERVICES *FmpRuntimeServices;

PD_UPDATE_PROTOCOL *FmpPdUpdate;
PD_VERSION_PROTOCOL *FmpPdVersion;

EFI_HANDLE FmpHandle;
bool FmpSetImageRunning;

UINTN FmpImageSize;
UINT32 FmpDeviceVersion;

UINTN FmpImageCount;

CHAR16 FmpImageIdNames[PD_FMP_MOST_IMAGES][PD_FMP_IMAGE_ID_NAME_CHARS];
CHAR16 FmpVersionNames[PD_FMP_MOST_IMAGES][PD_FMP_VERSION_NAME_CHARS];
