#include "print/output_sink.h"

void OutputSink::CopyConverting(const VOID *Text, UINTN TextCharSize, UINTN Length) {
  if (!Storing) {
    Count += Length;
    return;
  }
  const UINTN Stored = Length < Room() ? Length : Room();
  const UINT8 *From = (const UINT8 *)Text;
  if (CharSize == TextCharSize) {
    if (Stored != 0) {
      __builtin_memcpy(Position, From, Stored * CharSize);
    }
  } else {
    // Widths differ: the low byte of each character, and a high byte of 0 in 2-byte output.
    for (UINTN Index = 0; Index < Stored; ++Index) {
      Position[Index * CharSize] = From[Index * TextCharSize];
      if (CharSize == 2) {
        Position[Index * 2 + 1] = 0;
      }
    }
  }
  Position += Stored * CharSize;
}
