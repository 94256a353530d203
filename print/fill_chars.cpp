#include "print/engine_primitives.h"

UINT8 *FillChars(UINT8 *Buffer, const UINT8 *End, INTN Count, UINTN Character, UINTN CharSize) {
  if (Count <= 0 || Buffer >= End) {
    return Buffer;
  }
  // Only whole characters before End: with End an odd number of bytes away in 2-byte output (the
  // engine never passes one), the character that would end on End itself is not stored.
  const UINTN Room = (UINTN)(End - Buffer) >> (CharSize >> 1);
  const UINTN Stores = (UINTN)Count < Room ? (UINTN)Count : Room;
  // A loop for each width, without a call: this routine is the deepest frame of the engine's
  // deepest stack path.
  UINT8 *const Last = Buffer + Stores * CharSize;
  if (CharSize == 2) {
    for (UINT8 *At = Buffer; At != Last; At += 2) {
      *(UNALIGNED_CHAR16 *)At = (CHAR16)Character;
    }
  } else {
    for (UINT8 *At = Buffer; At != Last; ++At) {
      *At = (UINT8)Character;
    }
  }
  return Last;
}
