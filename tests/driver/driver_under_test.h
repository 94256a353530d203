// The DriverEntry that the behaviour suite drives: the host build's own function, or the entry
// point of the shipped image as the PE loader mapped it. Each test program defines it.
#pragma once

#include "uefi/system_table.h"

typedef EFI_STATUS(EFIAPI *DRIVER_ENTRY_POINT)(EFI_HANDLE ImageHandle,
                                               EFI_SYSTEM_TABLE *SystemTable);

DRIVER_ENTRY_POINT DriverEntryUnderTest();
