// PD_VERSION_INFO: the version record that the version interface fills for its caller. Both texts
// it points to belong to the driver; the caller reads them and neither frees nor modifies them.
#pragma once

#include "uefi/base_types.h"

struct PD_VERSION_INFO {
  UINT16 FirstNumber;
  UINT16 SecondNumber;
  UINT8 Pad[4]; // aligns the pointers; never written
  const CHAR16 *Name;
  const CHAR16 *VersionText;
};
static_assert(sizeof(PD_VERSION_INFO) == 24);
static_assert(__builtin_offsetof(PD_VERSION_INFO, FirstNumber) == 0);
static_assert(__builtin_offsetof(PD_VERSION_INFO, SecondNumber) == 2);
static_assert(__builtin_offsetof(PD_VERSION_INFO, Pad) == 4);
static_assert(__builtin_offsetof(PD_VERSION_INFO, Name) == 8);
static_assert(__builtin_offsetof(PD_VERSION_INFO, VersionText) == 16);
