// PD_VERSION_INFO: the version record that the version interface fills for its caller. Both texts
// it points to belong to the driver; the caller reads them and neither frees nor modifies them.
#pragma once

#include "uefi/base_types.h"

typedef struct PD_VERSION_INFO {
  UINT16 FirstNumber;
  UINT16 SecondNumber;
  UINT8 Pad[4]; // aligns the pointers; never written
  const CHAR16 *Name;
  const CHAR16 *VersionText;
} PD_VERSION_INFO;
LAYOUT_ASSERT(sizeof(PD_VERSION_INFO) == 24);
LAYOUT_ASSERT(__builtin_offsetof(PD_VERSION_INFO, FirstNumber) == 0);
LAYOUT_ASSERT(__builtin_offsetof(PD_VERSION_INFO, SecondNumber) == 2);
LAYOUT_ASSERT(__builtin_offsetof(PD_VERSION_INFO, Pad) == 4);
LAYOUT_ASSERT(__builtin_offsetof(PD_VERSION_INFO, Name) == 8);
LAYOUT_ASSERT(__builtin_offsetof(PD_VERSION_INFO, VersionText) == 16);
