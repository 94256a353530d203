// The two memory routines that the compiler may call on its own in a freestanding image (for
// struct copies and zeroing). Only the firmware image links this file; the host build uses its
// C library's.
//
// Eight bytes per store through general-purpose registers (the image uses no vector register):
// whole words from the start, then the last eight bytes as one more word that may overlap the
// words before it. Sizes below eight go byte by byte. x86-64 allows unaligned words.
#include "uefi/base_types.h"

typedef UINT64 __attribute__((may_alias, aligned(1))) UNALIGNED_WORD;

extern "C" {

void *memcpy(void *Destination, const void *Source, UINTN Size) {
  UINT8 *To = (UINT8 *)Destination;
  const UINT8 *From = (const UINT8 *)Source;
  if (Size < 8) {
    while (Size-- != 0) {
      *To++ = *From++;
    }
    return Destination;
  }
  // Read before any store of the same bytes: the source and the destination never overlap.
  const UINT64 Last = *(const UNALIGNED_WORD *)(From + Size - 8);
  for (UINTN Offset = 0; Offset + 8 < Size; Offset += 8) {
    *(UNALIGNED_WORD *)(To + Offset) = *(const UNALIGNED_WORD *)(From + Offset);
  }
  *(UNALIGNED_WORD *)(To + Size - 8) = Last;
  return Destination;
}

void *memset(void *Destination, int Value, UINTN Size) {
  UINT8 *To = (UINT8 *)Destination;
  const UINT64 Word = 0x0101010101010101ULL * (UINT8)Value;
  if (Size < 8) {
    while (Size-- != 0) {
      *To++ = (UINT8)Value;
    }
    return Destination;
  }
  for (UINTN Offset = 0; Offset + 8 < Size; Offset += 8) {
    *(UNALIGNED_WORD *)(To + Offset) = Word;
  }
  *(UNALIGNED_WORD *)(To + Size - 8) = Word;
  return Destination;
}

} // extern "C"
