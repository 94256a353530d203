#include "print/format_engine.h"

template <typename TextChar>
static UINTN BoundedLength(const TextChar *Text) {
  if (Text == nullptr) {
    return 0;
  }
  UINTN Length = 0;
  while (Text[Length] != 0) {
    if (Length == FORMAT_MAX_LENGTH) {
      return FORMAT_MAX_LENGTH + 1;
    }
    ++Length;
  }
  return Length;
}

UINTN BoundedWideLength(const CHAR16 *Text) {
  return BoundedLength(Text);
}

UINTN BoundedNarrowLength(const CHAR8 *Text) {
  return BoundedLength(Text);
}
