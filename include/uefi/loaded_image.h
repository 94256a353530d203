// EFI_LOADED_IMAGE_PROTOCOL, written from the public UEFI layout: what firmware knows about a
// loaded image (where it came from, where it lies in memory).
#pragma once

#include "uefi/system_table.h"

// 5B1B31A1-9562-11D2-8E3F-00A0C969723B
EFI_GUID_CONSTANT EFI_LOADED_IMAGE_PROTOCOL_GUID = {
    0x5B1B31A1, 0x9562, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

typedef struct EFI_LOADED_IMAGE_PROTOCOL {
  UINT32 Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_HANDLE DeviceHandle; // the device the image was loaded from
  VOID *FilePath;
  VOID *Reserved;
  UINT32 LoadOptionsSize;
  VOID *LoadOptions;
  VOID *ImageBase;
  UINT64 ImageSize;
  EFI_MEMORY_TYPE ImageCodeType;
  EFI_MEMORY_TYPE ImageDataType;
  VOID *Unload;
} EFI_LOADED_IMAGE_PROTOCOL;
LAYOUT_ASSERT(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == 96);
LAYOUT_ASSERT(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, Revision) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, ParentHandle) == 8);
LAYOUT_ASSERT(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, SystemTable) == 16);
LAYOUT_ASSERT(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle) == 24);
LAYOUT_ASSERT(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, FilePath) == 32);
LAYOUT_ASSERT(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, Reserved) == 40);
LAYOUT_ASSERT(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == 48);
LAYOUT_ASSERT(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == 56);
LAYOUT_ASSERT(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageBase) == 64);
LAYOUT_ASSERT(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageSize) == 72);
LAYOUT_ASSERT(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageCodeType) == 80);
LAYOUT_ASSERT(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageDataType) == 84);
LAYOUT_ASSERT(__builtin_offsetof(EFI_LOADED_IMAGE_PROTOCOL, Unload) == 88);
