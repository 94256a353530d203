// EFI_TIME, the calendar time record of the UEFI runtime services.
#pragma once

#include "uefi/base_types.h"

typedef struct EFI_TIME {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
  // Fills byte 7, so that the 4-byte Nanosecond starts at offset 8.
  UINT8 Pad1;
  UINT32 Nanosecond;
  // Minutes, signed because zones lie on both sides of UTC; 2047 means that no zone is given and
  // the time is local.
  INT16 TimeZone;
  UINT8 Daylight;
  // Fills byte 15, which brings the record to 16 bytes, a multiple of its 4-byte alignment.
  UINT8 Pad2;
} EFI_TIME;
LAYOUT_ASSERT(sizeof(EFI_TIME) == 16);
LAYOUT_ASSERT(__builtin_offsetof(EFI_TIME, Year) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_TIME, Month) == 2);
LAYOUT_ASSERT(__builtin_offsetof(EFI_TIME, Day) == 3);
LAYOUT_ASSERT(__builtin_offsetof(EFI_TIME, Hour) == 4);
LAYOUT_ASSERT(__builtin_offsetof(EFI_TIME, Minute) == 5);
LAYOUT_ASSERT(__builtin_offsetof(EFI_TIME, Second) == 6);
LAYOUT_ASSERT(__builtin_offsetof(EFI_TIME, Pad1) == 7);
LAYOUT_ASSERT(__builtin_offsetof(EFI_TIME, Nanosecond) == 8);
LAYOUT_ASSERT(__builtin_offsetof(EFI_TIME, TimeZone) == 12);
LAYOUT_ASSERT(__builtin_offsetof(EFI_TIME, Daylight) == 14);
LAYOUT_ASSERT(__builtin_offsetof(EFI_TIME, Pad2) == 15);
