// The header that starts every UEFI service table.
#pragma once

#include "uefi/base_types.h"

struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24);
static_assert(__builtin_offsetof(EFI_TABLE_HEADER, Signature) == 0);
static_assert(__builtin_offsetof(EFI_TABLE_HEADER, Revision) == 8);
static_assert(__builtin_offsetof(EFI_TABLE_HEADER, HeaderSize) == 12);
static_assert(__builtin_offsetof(EFI_TABLE_HEADER, CRC32) == 16);
static_assert(__builtin_offsetof(EFI_TABLE_HEADER, Reserved) == 20);
