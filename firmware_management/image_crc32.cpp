#include "firmware_management/image_crc32.h"

UINT32 ImageCrc32(const UINT8 *Data, UINTN Size) {
  UINT32 Crc = 0xFFFFFFFF;
  for (UINTN Index = 0; Index < Size; ++Index) {
    Crc ^= Data[Index];
    for (int Bit = 0; Bit < 8; ++Bit) {
      Crc = (Crc >> 1) ^ (0xEDB88320U & (0U - (Crc & 1)));
    }
  }
  return ~Crc;
}
