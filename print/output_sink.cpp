#include "print/output_sink.h"

void OutputSink::CopyConverting(const VOID *Text, UINTN TextCharSize, UINTN Length) {
  if (!Storing) {
    AddToCount(Length);
    return;
  }
  // Copy sends only texts of the other width here: the low byte of each character, and a high
  // byte of 0 in 2-byte output.
  const UINTN Stored = Length < Room() ? Length : Room();
  const UINT8 *From = (const UINT8 *)Text;
  UINT8 *const End = Position + Stored * CharSize;
  for (; Position != End; Position += CharSize, From += TextCharSize) {
    if (CharSize == 2) {
      *(UNALIGNED_CHAR16 *)Position = From[0];
    } else {
      Position[0] = From[0];
    }
  }
}
