// The header that starts every UEFI service table.
#pragma once

#include "uefi/base_types.h"

typedef struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  // Counts the whole table that this header starts, not just these 24 bytes.
  UINT32 HeaderSize;
  // Computed over HeaderSize bytes with this field taken as zero, so changing a table means
  // computing it again.
  UINT32 CRC32;
  UINT32 Reserved;
} EFI_TABLE_HEADER;
LAYOUT_ASSERT(sizeof(EFI_TABLE_HEADER) == 24);
LAYOUT_ASSERT(__builtin_offsetof(EFI_TABLE_HEADER, Signature) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_TABLE_HEADER, Revision) == 8);
LAYOUT_ASSERT(__builtin_offsetof(EFI_TABLE_HEADER, HeaderSize) == 12);
LAYOUT_ASSERT(__builtin_offsetof(EFI_TABLE_HEADER, CRC32) == 16);
LAYOUT_ASSERT(__builtin_offsetof(EFI_TABLE_HEADER, Reserved) == 20);
