// PD_FLASH_PROTOCOL: the flash service that another driver of the platform publishes. The update
// driver locates it and calls only WriteImage, its fourth pointer-sized member.
#pragma once

#include "uefi/base_types.h"

// 8EA278A7-90B8-455F-BE18-23172EAC6068
EFI_GUID_CONSTANT PD_FLASH_PROTOCOL_GUID = {
    0x8EA278A7, 0x90B8, 0x455F, {0xBE, 0x18, 0x23, 0x17, 0x2E, 0xAC, 0x60, 0x68}};

// Programs ImageSize bytes at Image into the device selected by Target. Takes no interface
// pointer. Any nonzero result means the image was written.
typedef BOOLEAN(EFIAPI *PD_FLASH_WRITE_IMAGE)(UINTN Target, VOID *Image, UINTN ImageSize);

typedef struct PD_FLASH_PROTOCOL {
  VOID *Reserved1; // members the update driver never calls; they keep WriteImage at byte 24
  VOID *Reserved2;
  VOID *Reserved3;
  PD_FLASH_WRITE_IMAGE WriteImage;
} PD_FLASH_PROTOCOL;
LAYOUT_ASSERT(sizeof(PD_FLASH_PROTOCOL) == 32);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_PROTOCOL, Reserved1) == 0);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_PROTOCOL, Reserved2) == 8);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_PROTOCOL, Reserved3) == 16);
LAYOUT_ASSERT(__builtin_offsetof(PD_FLASH_PROTOCOL, WriteImage) == 24);
