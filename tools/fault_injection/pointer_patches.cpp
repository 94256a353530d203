#include "tools/fault_injection/pointer_patches.h"

namespace {

UINTN ReadSlot(const VOID *Slot) {
  UINTN Value = 0;
  __builtin_memcpy(&Value, Slot, sizeof(Value));
  return Value;
}

void WriteSlot(VOID *Slot, UINTN Value) {
  __builtin_memcpy(Slot, &Value, sizeof(Value));
}

} // namespace

bool PatchSlot(PointerPatches *Patches, VOID *Slot, UINTN Replacement) {
  if (Patches->Count == POINTER_PATCHES_CAPACITY) {
    return false;
  }
  Patches->Patched[Patches->Count++] = {Slot, ReadSlot(Slot), Replacement, false};
  WriteSlot(Slot, Replacement);
  return true;
}

RestoreOutcome RestorePatchedPointers(PointerPatches *Patches) {
  RestoreOutcome Outcome{0, 0};
  // Latest first: a slot patched twice gets its first original back.
  for (UINT32 Index = Patches->Count; Index-- > 0;) {
    PatchedPointer &Patched = Patches->Patched[Index];
    if (Patched.Restored) {
      continue;
    }
    Patched.Restored = true;
    if (ReadSlot(Patched.Slot) != Patched.Replacement) {
      Outcome.LeftAlone++;
      continue;
    }
    WriteSlot(Patched.Slot, Patched.Original);
    Outcome.Restored++;
  }
  return Outcome;
}

UINTN OriginalOf(const PointerPatches &Patches, const VOID *Slot) {
  for (UINT32 Index = 0; Index < Patches.Count; Index++) {
    if (Patches.Patched[Index].Slot == Slot) {
      return Patches.Patched[Index].Original;
    }
  }
  return 0;
}
