// The memory routines of a freestanding image: memcpy and memset, which the compiler may call on
// its own (for struct copies and zeroing), and memmove and memcmp, which BearSSL's big-integer and
// padding code call. Only the firmware images link this file; the host build uses its C
// library's, and tests/driver/memory_intrinsics_test.cpp runs these under other names.
//
// Eight bytes per store through general-purpose registers (the image uses no vector register):
// whole words from the start, then the last eight bytes as one more word that may overlap the
// words before it. Sizes below eight go byte by byte. x86-64 and AArch64 allow unaligned words.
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

// Overlapping ranges are copied in the direction that reads every byte before it is overwritten:
// forwards when the destination starts before the source (or outside it), backwards when it starts
// inside it. Whole words first, in that direction, then the bytes that remain.
void *memmove(void *Destination, const void *Source, UINTN Size) {
  UINT8 *To = (UINT8 *)Destination;
  const UINT8 *From = (const UINT8 *)Source;
  if ((UINTN)To - (UINTN)From >= Size) {
    // To is below From (the difference wraps) or at least Size above it. A word store ends below
    // From + Offset + 8, where the next word is read.
    UINTN Offset = 0;
    for (; Size - Offset >= 8; Offset += 8) {
      *(UNALIGNED_WORD *)(To + Offset) = *(const UNALIGNED_WORD *)(From + Offset);
    }
    for (; Offset < Size; Offset++) {
      To[Offset] = From[Offset];
    }
    return Destination;
  }
  // To lies inside the source: from the end down, each store above the bytes still to be read.
  UINTN Remaining = Size;
  for (; Remaining >= 8; Remaining -= 8) {
    *(UNALIGNED_WORD *)(To + Remaining - 8) = *(const UNALIGNED_WORD *)(From + Remaining - 8);
  }
  while (Remaining != 0) {
    Remaining--;
    To[Remaining] = From[Remaining];
  }
  return Destination;
}

// The difference of the first two bytes that differ, as unsigned values; 0 when none does.
int memcmp(const void *Left, const void *Right, UINTN Size) {
  const UINT8 *A = (const UINT8 *)Left;
  const UINT8 *B = (const UINT8 *)Right;
  for (UINTN Index = 0; Index < Size; Index++) {
    if (A[Index] != B[Index]) {
      return (int)A[Index] - (int)B[Index];
    }
  }
  return 0;
}

} // extern "C"
