// PD_DEVICE_INFO: the device-information record that the update interface fills for its caller.
// It crosses to the update framework, so its layout is fixed byte for byte.
#pragma once

#include "uefi/base_types.h"

typedef struct PD_DEVICE_INFO {
  CHAR16 Name[32];        // the firmware name, NUL-terminated within its 32 characters
  CHAR16 Description[80]; // a text about the firmware, NUL-terminated
  UINT32 BlockSize;
  UINT32 BlockCount;
  UINT8 Flag;
  UINT8 Pad[3]; // aligns the record to 4 bytes
} PD_DEVICE_INFO;
LAYOUT_ASSERT(sizeof(PD_DEVICE_INFO) == 236);
LAYOUT_ASSERT(__builtin_offsetof(PD_DEVICE_INFO, Name) == 0);
LAYOUT_ASSERT(__builtin_offsetof(PD_DEVICE_INFO, Description) == 64);
LAYOUT_ASSERT(__builtin_offsetof(PD_DEVICE_INFO, BlockSize) == 224);
LAYOUT_ASSERT(__builtin_offsetof(PD_DEVICE_INFO, BlockCount) == 228);
LAYOUT_ASSERT(__builtin_offsetof(PD_DEVICE_INFO, Flag) == 232);
LAYOUT_ASSERT(__builtin_offsetof(PD_DEVICE_INFO, Pad) == 233);
