// The conversions whose text is given rather than rendered: strings, characters, and every other
// conversion character, which prints itself.
#pragma once

#include "print/directive_state.h"

// "s" and "S" (Wide) or "a": the slot points to the text; NULL prints "<null string>".
void ConvertString(DirectiveState &State, UINT64 Slot, bool Wide);

// "c" and any other conversion character: a one-character 2-byte text in CharacterText.
void ConvertCharacter(DirectiveState &State, CHAR16 Character, CHAR16 *CharacterText);
