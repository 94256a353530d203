// CRC-32 as zlib, gzip and PNG compute it (reflected polynomial 0xEDB88320, initial value and
// final mask all ones), computed in pieces: a region's image is read one block at a time.
#pragma once

#include "uefi/base_types.h"

#define PD_FLASH_CRC32_START 0U

// The CRC-32 of the bytes given so far and Size more at Data; start from PD_FLASH_CRC32_START.
UINT32 PdFlashCrc32Update(UINT32 Crc, const VOID *Data, UINTN Size);
