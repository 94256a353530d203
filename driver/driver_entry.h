// The image's entry point, called once by the platform's driver dispatcher. Usable from C as
// well as from C++.
#pragma once

#include "uefi/system_table.h"

#ifdef __cplusplus
extern "C" {
#endif

EFI_STATUS EFIAPI DriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

#ifdef __cplusplus
} // extern "C"
#endif
