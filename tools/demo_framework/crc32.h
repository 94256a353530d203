// CRC-32 as zlib, gzip and PNG compute it (reflected polynomial 0xEDB88320, initial value and
// final mask all ones), so that a firmware file's checksum can be compared with one that any
// host tool computes.
#pragma once

#include "uefi/base_types.h"

UINT32 Crc32(const VOID *Data, UINTN Size);
