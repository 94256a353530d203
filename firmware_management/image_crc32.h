// The CRC-32 by which the flash service tells the image that the PD controller runs.
#pragma once

#include "uefi/base_types.h"

// IEEE 802.3 CRC-32, as zlib computes it (reflected polynomial 0xEDB88320, initial value and final
// mask all ones), bit by bit: no table in the image, and an image is checked once per update.
UINT32 ImageCrc32(const UINT8 *Data, UINTN Size);
