#include "print/engine_primitives.h"
#include "print/text_scan.h"

// One character past the limit is as far as they look: enough to tell that a text is too long.
UINTN BoundedWideLength(const CHAR16 *Text) {
  return Text == nullptr ? 0 : TextLength(Text, sizeof(CHAR16), FORMAT_MAX_LENGTH + 1);
}

UINTN BoundedNarrowLength(const CHAR8 *Text) {
  return Text == nullptr ? 0 : TextLength(Text, sizeof(CHAR8), FORMAT_MAX_LENGTH + 1);
}
