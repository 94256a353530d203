#include "tools/demo_framework/crc32.h"

UINT32 Crc32(const VOID *Data, UINTN Size) {
  const UINT8 *Byte = (const UINT8 *)Data;
  UINT32 Crc = 0xFFFFFFFFU;
  for (UINTN Index = 0; Index < Size; Index++) {
    Crc ^= Byte[Index];
    for (int Bit = 0; Bit < 8; Bit++) {
      Crc = (Crc >> 1) ^ (0xEDB88320U & (0U - (Crc & 1U)));
    }
  }
  return Crc ^ 0xFFFFFFFFU;
}
