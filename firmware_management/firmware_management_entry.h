// The firmware-management driver's entry point, called once by the platform's driver dispatcher.
#pragma once

#include "uefi/system_table.h"

extern "C" EFI_STATUS EFIAPI FirmwareManagementEntry(EFI_HANDLE ImageHandle,
                                                     EFI_SYSTEM_TABLE *SystemTable);
