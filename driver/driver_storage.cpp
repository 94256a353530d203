/*
 * Defines the driver's shared globals; without initializers, static storage starts zeroed.
 */
#include "driver/driver_storage.h"

EFI_HANDLE DriverImageHandle;
EFI_SYSTEM_TABLE *DriverSystemTable;
EFI_BOOT_SERVICES *DriverBootServices;
EFI_RUNTIME_SERVICES *DriverRuntimeServices;

UINT64 DriverContext;

CHAR16 VersionTextBuffer[32];
