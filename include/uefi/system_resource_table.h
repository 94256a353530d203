// The EFI System Resource Table (ESRT), written from the public UEFI layout: one entry for each
// updatable firmware resource, published by firmware as a configuration table; an operating
// system's update tool reads it to offer updates.
#pragma once

#include "uefi/base_types.h"

// B122A263-3661-4F68-9929-78F8B0D62180: the ESRT's configuration-table GUID.
EFI_GUID_CONSTANT EFI_SYSTEM_RESOURCE_TABLE_GUID = {
    0xB122A263, 0x3661, 0x4F68, {0x99, 0x29, 0x78, 0xF8, 0xB0, 0xD6, 0x21, 0x80}};

#define EFI_SYSTEM_RESOURCE_TABLE_FIRMWARE_RESOURCE_VERSION 1U

#define ESRT_FW_TYPE_UNKNOWN 0U
#define ESRT_FW_TYPE_SYSTEMFIRMWARE 1U
#define ESRT_FW_TYPE_DEVICEFIRMWARE 2U
#define ESRT_FW_TYPE_UEFIDRIVER 3U

typedef struct EFI_SYSTEM_RESOURCE_ENTRY {
  EFI_GUID FwClass; // the FMP image type GUID of the resource
  UINT32 FwType;
  UINT32 FwVersion;
  UINT32 LowestSupportedFwVersion;
  UINT32 CapsuleFlags;
  UINT32 LastAttemptVersion;
  UINT32 LastAttemptStatus;
} EFI_SYSTEM_RESOURCE_ENTRY;
LAYOUT_ASSERT(sizeof(EFI_SYSTEM_RESOURCE_ENTRY) == 40);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_RESOURCE_ENTRY, FwClass) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_RESOURCE_ENTRY, FwType) == 16);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_RESOURCE_ENTRY, FwVersion) == 20);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_RESOURCE_ENTRY, LowestSupportedFwVersion) == 24);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_RESOURCE_ENTRY, CapsuleFlags) == 28);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_RESOURCE_ENTRY, LastAttemptVersion) == 32);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_RESOURCE_ENTRY, LastAttemptStatus) == 36);

// FwResourceCount entries follow the table's header.
typedef struct EFI_SYSTEM_RESOURCE_TABLE {
  UINT32 FwResourceCount;
  UINT32 FwResourceCountMax;
  UINT64 FwResourceVersion;
} EFI_SYSTEM_RESOURCE_TABLE;
LAYOUT_ASSERT(sizeof(EFI_SYSTEM_RESOURCE_TABLE) == 16);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_RESOURCE_TABLE, FwResourceCount) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_RESOURCE_TABLE, FwResourceCountMax) == 4);
LAYOUT_ASSERT(__builtin_offsetof(EFI_SYSTEM_RESOURCE_TABLE, FwResourceVersion) == 8);
