// The UEFI global variables that tell whether firmware enforces Secure Boot, written from the
// public UEFI definitions.
#pragma once

#include "uefi/base_types.h"

// 8BE4DF61-93CA-11D2-AA0D-00E098032B8C: the vendor GUID of the variables that UEFI defines.
EFI_GUID_CONSTANT EFI_GLOBAL_VARIABLE_GUID = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

// One byte: 1 when the firmware starts only images whose signature it accepts (it has a
// platform key and is in user mode), 0 otherwise.
#define EFI_SECURE_BOOT_VARIABLE_NAME u"SecureBoot"
