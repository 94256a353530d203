#include "print/text_conversions.h"

void ConvertString(DirectiveState &State, UINT64 Slot, bool Wide) {
  if (Slot == 0) {
    State.ArgumentText = "<null string>";
  } else {
    State.ArgumentText = (const VOID *)(UINTN)Slot;
    if (Wide) {
      State.Flags |= FMT_UCS2_ARGUMENT;
    }
  }
  if ((State.Flags & FMT_HAS_PRECISION) == 0) {
    State.Precision = 0; // the whole text, with nothing before it but the width fill
  }
}

void ConvertCharacter(DirectiveState &State, CHAR16 Character, CHAR16 *CharacterText) {
  CharacterText[0] = Character;
  CharacterText[1] = 0;
  State.ArgumentText = CharacterText;
  State.Flags |= FMT_UCS2_ARGUMENT;
}
