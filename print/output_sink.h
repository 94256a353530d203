// Every store of the engine into the caller's buffer, bounded by the last slot, which is kept for
// the terminator. In count-only mode the same calls only count.
#pragma once

#include "print/format_engine.h"

struct OutputSink {
  UINT8 *Position; // next store; does not move in count-only mode
  UINT8 *LastSlot; // the terminator's place
  UINTN CharSize;  // 1 or 2 bytes per output character
  UINTN Count;     // characters emitted, kept in count-only mode
  bool Storing;    // false in count-only mode

  bool Full() const { return Storing && Position == LastSlot; }

  // Characters that still fit before the last slot.
  UINTN Room() const { return (UINTN)(LastSlot - Position) >> (CharSize >> 1); }

  void Fill(INTN Run, UINTN Character) {
    if (Run <= 0) {
      return;
    }
    if (Storing) {
      Position = FillChars(Position, LastSlot, Run, Character, CharSize);
    } else {
      Count += (UINTN)Run;
    }
  }

  void Put(UINTN Character) { Fill(1, Character); }

  // Copies Length characters of a 1- or 2-byte text, as far as the buffer holds them. A 2-byte
  // character keeps its low byte in 1-byte output; a 1-byte character gets a high byte of 0 in
  // 2-byte output.
  template <typename TextChar>
  void Copy(const TextChar *Text, UINTN Length) {
    if (!Storing) {
      Count += Length;
      return;
    }
    const UINTN Stored = Length < Room() ? Length : Room();
    if (CharSize == sizeof(TextChar)) {
      __builtin_memcpy(Position, Text, Stored * CharSize);
    } else if (CharSize == 1) {
      for (UINTN Index = 0; Index < Stored; ++Index) {
        Position[Index] = (UINT8)Text[Index];
      }
    } else {
      for (UINTN Index = 0; Index < Stored; ++Index) {
        const UINT16 Character = (UINT8)Text[Index];
        __builtin_memcpy(Position + 2 * Index, &Character, 2);
      }
    }
    Position += Stored * CharSize;
  }
};
