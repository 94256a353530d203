// Every store of the engine into the caller's buffer, the terminator included: the characters
// stop before the last slot, which is kept for the terminator. In count-only mode the same calls
// only count, and nothing is stored.
#pragma once

#include "print/engine_primitives.h"

struct OutputSink {
  UINT8 *Position; // next store; NULL in count-only mode
  UINT8 *LastSlot; // the terminator's place; in count-only mode the top address, never reached
  UINTN CharSize;  // 1 or 2 bytes per output character
  UINTN Count;     // characters emitted, kept in count-only mode; stops at the largest UINTN
  bool Storing;    // false in count-only mode

  bool Full() const { return Position == LastSlot; }

  // Counts characters in count-only mode. Fields with widths near 2^63 can add up to 2^64 and
  // more: the count then stays at the largest UINTN, never wrapping to a count smaller than the
  // text.
  void AddToCount(UINTN Characters) {
    if (__builtin_add_overflow(Count, Characters, &Count)) {
      Count = ~(UINTN)0;
    }
  }

  // Characters that still fit before the last slot.
  UINTN Room() const { return (UINTN)(LastSlot - Position) >> (CharSize >> 1); }

  __attribute__((always_inline)) void Fill(INTN Run, UINTN Character) {
    if (Run <= 0) {
      return;
    }
    if (Storing) {
      Position = FillChars(Position, LastSlot, Run, Character, CharSize);
    } else {
      AddToCount((UINTN)Run);
    }
  }

  void Put(UINTN Character) {
    if (!Storing) {
      AddToCount(1);
    } else if (Position != LastSlot) {
      if (CharSize == 2) {
        *(UNALIGNED_CHAR16 *)Position = (CHAR16)Character;
      } else {
        Position[0] = (UINT8)Character;
      }
      Position += CharSize;
    }
  }

  // Copies Length characters of a text of TextCharSize-byte characters, as far as the buffer holds
  // them. A 2-byte character keeps its low byte in 1-byte output; a 1-byte character gets a high
  // byte of 0 in 2-byte output.
  __attribute__((always_inline)) void Copy(const VOID *Text, UINTN TextCharSize, UINTN Length) {
    if (Storing && CharSize == TextCharSize) {
      // Counted in bytes: the room before the last slot is a whole number of characters.
      const UINTN Wanted = Length * CharSize;
      const UINTN RoomBytes = (UINTN)(LastSlot - Position);
      const UINTN Bytes = Wanted < RoomBytes ? Wanted : RoomBytes;
      __builtin_memcpy(Position, Text, Bytes);
      Position += Bytes;
    } else {
      CopyConverting(Text, TextCharSize, Length);
    }
  }

  // Copy in count-only mode, and between different widths (never between equal ones).
  void CopyConverting(const VOID *Text, UINTN TextCharSize, UINTN Length);

  // Ends the text: stores the terminator at the position, which is the last slot at the latest,
  // and returns the characters stored before it. In count-only mode stores nothing and returns
  // the characters counted.
  UINTN Terminate(const UINT8 *Buffer) {
    if (!Storing) {
      return Count;
    }
    // Read once: the stores of the terminator's bytes could otherwise be taken to change them.
    UINT8 *const At = Position;
    const UINTN Size = CharSize;
    if (Size == 2) {
      *(UNALIGNED_CHAR16 *)At = 0;
    } else {
      At[0] = 0;
    }
    return (UINTN)(At - Buffer) >> (Size >> 1);
  }
};
