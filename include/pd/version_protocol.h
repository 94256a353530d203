// PD_VERSION_PROTOCOL: the version interface that the driver publishes on its image handle. One
// operation, followed by two 64-bit members that hold 0 in the published instance.
#pragma once

#include "pd/version_info.h"

// C6705112-0536-4FB1-BC83-A183C7BE6AA1
EFI_GUID_CONSTANT PD_VERSION_PROTOCOL_GUID = {
    0xC6705112, 0x0536, 0x4FB1, {0xBC, 0x83, 0xA1, 0x83, 0xC7, 0xBE, 0x6A, 0xA1}};

typedef struct PD_VERSION_PROTOCOL PD_VERSION_PROTOCOL;

typedef EFI_STATUS(EFIAPI *PD_VERSION_GET_VERSION_INFO)(PD_VERSION_PROTOCOL *This,
                                                        PD_VERSION_INFO *Info);

struct PD_VERSION_PROTOCOL {
  PD_VERSION_GET_VERSION_INFO GetVersionInfo;
  UINT64 Reserved1; // 0; nothing in the driver reads or writes it
  UINT64 Reserved2; // 0; nothing in the driver reads or writes it
};
LAYOUT_ASSERT(sizeof(PD_VERSION_PROTOCOL) == 24);
LAYOUT_ASSERT(__builtin_offsetof(PD_VERSION_PROTOCOL, GetVersionInfo) == 0);
LAYOUT_ASSERT(__builtin_offsetof(PD_VERSION_PROTOCOL, Reserved1) == 8);
LAYOUT_ASSERT(__builtin_offsetof(PD_VERSION_PROTOCOL, Reserved2) == 16);
