// EFI_SYSTEM_TABLE, written from the public UEFI layout.
#pragma once

#include "uefi/boot_services.h"
#include "uefi/runtime_services.h"
#include "uefi/simple_text_output.h"

// One entry of the system table's configuration tables: a table that firmware publishes, named by
// its GUID (the ESRT among them).
typedef struct EFI_CONFIGURATION_TABLE {
  EFI_GUID VendorGuid;
  // Untyped because its layout depends on VendorGuid: compare the GUID before casting this
  // pointer.
  VOID *VendorTable;
} EFI_CONFIGURATION_TABLE;
LAYOUT_ASSERT(sizeof(EFI_CONFIGURATION_TABLE) == 24);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CONFIGURATION_TABLE, VendorGuid) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_CONFIGURATION_TABLE, VendorTable) == 16);

typedef struct EFI_SYSTEM_TABLE {
  EFI_TABLE_HEADER Hdr;
  CHAR16 *FirmwareVendor;
  // These 4 bytes end at offset 36; the compiler pads to 40, where the 8-byte ConsoleInHandle must
  // start.
  UINT32 FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  VOID *ConIn;
  EFI_HANDLE ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut;
  EFI_HANDLE StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErr;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  // Usable only until ExitBootServices succeeds; code that runs later must keep to
  // RuntimeServices.
  EFI_BOOT_SERVICES *BootServices;
  // The element count of ConfigurationTable, which has no end marker, so a search for a GUID must
  // stop at this index.
  UINTN NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE *ConfigurationTable;
} EFI_SYSTEM_TABLE;
// The 24-byte header, the 8-byte vendor pointer, the revision with its 4 bytes of padding, and ten
// 8-byte members: 24 + 8 + 8 + 80 = 120.
LAYOUT_ASSERT(sizeof(EFI_SYSTEM_TABLE) == 120);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_TABLE, Hdr) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_TABLE, FirmwareVendor) == 24);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_TABLE, FirmwareRevision) == 32);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_TABLE, ConsoleInHandle) == 40);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_TABLE, ConIn) == 48);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_TABLE, ConsoleOutHandle) == 56);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_TABLE, ConOut) == 64);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_TABLE, StandardErrorHandle) == 72);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_TABLE, StdErr) == 80);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_TABLE, RuntimeServices) == 88);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_TABLE, BootServices) == 96);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_TABLE, NumberOfTableEntries) == 104);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_TABLE, ConfigurationTable) == 112);
