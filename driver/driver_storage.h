// The driver's module-level storage. All of it is zero when the image is loaded; the driver
// allocates nothing.
#pragma once

#include "uefi/system_table.h"

// Copies of DriverEntry's arguments and of the two service tables it reads from the system table.
// Only DriverBootServices is read again: by DriverEntry itself and by the update operation.
extern EFI_HANDLE DriverImageHandle;
extern EFI_SYSTEM_TABLE *DriverSystemTable;
extern EFI_BOOT_SERVICES *DriverBootServices;
extern EFI_RUNTIME_SERVICES *DriverRuntimeServices;

// The value of the last SetContext call.
extern UINT64 DriverContext;

// The version text that the version record points to; every GetVersionInfo writes the same text.
extern CHAR16 VersionTextBuffer[32];
