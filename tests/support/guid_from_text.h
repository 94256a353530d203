// The GUID of its 8-4-4-4-12 registry text, parsed here on its own so that a wrong byte order in
// a constant of the code under test shows.
#pragma once

#include "uefi/base_types.h"

#include <cstdio>

#include <gtest/gtest.h>

inline EFI_GUID GuidFromText(const char *Text) {
  unsigned Data1, Data2, Data3, Bytes[8];
  EXPECT_EQ(11, std::sscanf(Text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &Data1, &Data2, &Data3,
                            &Bytes[0], &Bytes[1], &Bytes[2], &Bytes[3], &Bytes[4], &Bytes[5],
                            &Bytes[6], &Bytes[7]));
  EFI_GUID Guid = {Data1, (UINT16)Data2, (UINT16)Data3, {}};
  for (int Index = 0; Index < 8; ++Index) {
    Guid.Data4[Index] = (UINT8)Bytes[Index];
  }
  return Guid;
}
