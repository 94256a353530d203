#include "print/engine_primitives.h"

UINT8 *FillChars(UINT8 *Buffer, const UINT8 *End, INTN Count, UINTN Character, UINTN CharSize) {
  if (Count <= 0 || Buffer >= End) {
    return Buffer;
  }
  // Every character starts before End; a partial last character can only arise when End is not a
  // whole number of characters away, which the engine never passes.
  const UINTN Room = ((UINTN)(End - Buffer) + CharSize - 1) >> (CharSize >> 1);
  const UINTN Stores = (UINTN)Count < Room ? (UINTN)Count : Room;
  const UINT8 Low = (UINT8)Character;
  if (CharSize == 1) {
    __builtin_memset(Buffer, Low, Stores);
    return Buffer + Stores;
  }
  const UINT8 High = (UINT8)(Character >> 8);
  for (UINTN Index = 0; Index < Stores; ++Index) {
    Buffer[Index * CharSize] = Low;
    Buffer[Index * CharSize + 1] = High;
  }
  return Buffer + Stores * CharSize;
}
