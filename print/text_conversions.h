// The conversions whose text is given rather than rendered: strings, characters, and every other
// conversion character, which prints itself. Each is a few stores into State: inline, so that
// the parser's cases cost no call.
#pragma once

#include "print/directive_state.h"

// "s" and "S" (Wide) or "a": the slot points to the text; NULL prints "<null string>".
inline void ConvertString(DirectiveState &State, UINT64 Slot, bool Wide) {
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

// "c" and any other conversion character: a one-character 2-byte text in CharacterText.
inline void ConvertCharacter(DirectiveState &State, CHAR16 Character, CHAR16 *CharacterText) {
  CharacterText[0] = Character;
  CharacterText[1] = 0;
  State.ArgumentText = CharacterText;
  State.Flags |= FMT_UCS2_ARGUMENT;
}
