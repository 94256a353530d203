// The function pointers that the fault injection replaces in the firmware's tables and in other
// drivers' interfaces, each with what it held, so that all of them can be put back at
// ExitBootServices and the firmware is left as it was found. A slot is put back only while it
// still holds the injection's own function: one that another driver replaced since (a wrapper
// around the injection's) is left to that driver, and the injection's function passes straight on
// from then on.
#pragma once

#include "uefi/base_types.h"

#define POINTER_PATCHES_CAPACITY 8U

struct PatchedPointer {
  VOID *Slot;
  UINTN Original;
  UINTN Replacement;
  bool Restored;
};

struct PointerPatches {
  PatchedPointer Patched[POINTER_PATCHES_CAPACITY];
  UINT32 Count;
};

struct RestoreOutcome {
  UINT32 Restored;  // slots that held the injection's function and hold the original again
  UINT32 LeftAlone; // slots that another driver had replaced since
};

// Records what Slot holds and puts Replacement there; false (nothing changed) when the record is
// full.
bool PatchSlot(PointerPatches *Patches, VOID *Slot, UINTN Replacement);

// Puts back every slot not yet restored that still holds its replacement.
RestoreOutcome RestorePatchedPointers(PointerPatches *Patches);

// What Slot held before it was patched (the function to pass on to), or 0 when it was not.
UINTN OriginalOf(const PointerPatches &Patches, const VOID *Slot);

template <typename Function>
bool PatchPointer(PointerPatches *Patches, Function *Slot, Function Replacement) {
  static_assert(sizeof(Function) == sizeof(UINTN), "a slot holds one pointer");
  UINTN Value = 0;
  __builtin_memcpy(&Value, &Replacement, sizeof(Value));
  return PatchSlot(Patches, Slot, Value);
}

template <typename Function>
Function OriginalFunction(const PointerPatches &Patches, const Function *Slot) {
  const UINTN Value = OriginalOf(Patches, Slot);
  Function Original{};
  __builtin_memcpy(&Original, &Value, sizeof(Original));
  return Original;
}
