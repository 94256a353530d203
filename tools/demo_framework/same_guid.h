// GUID equality, member by member: the framework's images link no memcmp.
#pragma once

#include "uefi/base_types.h"

inline bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) {
  for (UINTN Index = 0; Index < sizeof(Left.Data4); Index++) {
    if (Left.Data4[Index] != Right.Data4[Index]) {
      return false;
    }
  }
  return Left.Data1 == Right.Data1 && Left.Data2 == Right.Data2 && Left.Data3 == Right.Data3;
}
