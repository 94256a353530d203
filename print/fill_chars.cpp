#include "print/engine_primitives.h"

UINT8 *FillChars(UINT8 *Buffer, const UINT8 *End, INTN Count, UINTN Character, UINTN CharSize) {
  if (Count <= 0 || Buffer >= End) {
    return Buffer;
  }
  // Every character starts before End; a partial last character can only arise when End is not a
  // whole number of characters away, which the engine never passes.
  const UINTN Room = ((UINTN)(End - Buffer) + CharSize - 1) >> (CharSize >> 1);
  const UINTN Stores = (UINTN)Count < Room ? (UINTN)Count : Room;
  // One loop for both widths, without a call: this routine is the deepest frame of the engine's
  // deepest stack path.
  const UINT8 Low = (UINT8)Character;
  const UINT8 High = (UINT8)(Character >> 8);
  UINT8 *const Last = Buffer + Stores * CharSize;
  for (UINT8 *At = Buffer; At != Last; At += CharSize) {
    At[0] = Low;
    if (CharSize == 2) {
      At[1] = High;
    }
  }
  return Last;
}
