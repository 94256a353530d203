// A bounded reader over DER bytes that an attacker may have written. It holds a position and the
// number of bytes that remain in its container; every read checks what it needs against that
// count, and an item whose length runs past its container is refused where its length is read.
// Reading never recurses: a reader over an item's contents is a second reader, made by Enter.
//
// Only what distinguished encoding allows is read: one-byte tags (tag numbers below 31), definite
// lengths in their shortest form, and at most four length bytes (no item that a 32-bit
// certificate length can hold is longer).
#pragma once

#include "uefi/base_types.h"

// Universal tags of the items that the firmware reads.
inline constexpr UINT8 DER_INTEGER = 0x02;
inline constexpr UINT8 DER_BIT_STRING = 0x03;
inline constexpr UINT8 DER_OCTET_STRING = 0x04;
inline constexpr UINT8 DER_NULL = 0x05;
inline constexpr UINT8 DER_OBJECT_IDENTIFIER = 0x06;
inline constexpr UINT8 DER_SEQUENCE = 0x30;
inline constexpr UINT8 DER_SET = 0x31;

// The tag of a constructed context-specific item [Number].
constexpr UINT8 DerContextTag(UINT8 Number) {
  return (UINT8)(0xA0 | Number);
}

// One item as it lies in the bytes: Start is its tag, Size counts tag, length and contents.
struct DerItem {
  UINT8 Tag;
  const UINT8 *Start;
  UINTN Size;
  const UINT8 *Contents;
  UINTN ContentSize;

  // Whether the contents are exactly Size bytes equal to Bytes (an object identifier's, say).
  bool ContentsEqual(const UINT8 *Bytes, UINTN BytesSize) const;
  // Whether both items are the same bytes, tag and length included.
  bool SameEncoding(const DerItem &Other) const;
};

class DerReader {
public:
  // A reader with nothing to read.
  DerReader() : Position(nullptr), Remaining(0) {}
  DerReader(const UINT8 *Bytes, UINTN Size) : Position(Bytes), Remaining(Size) {}

  bool AtEnd() const { return Remaining == 0; }

  // Reads the next item, whatever its tag. On a failure (an encoding outside DER, or contents past
  // the end of this reader) nothing is consumed and the reader should not be read further.
  bool Read(DerItem *Item);
  // Reads the next item, which must have Tag.
  bool Read(UINT8 Tag, DerItem *Item);
  // Reads the next item if it has Tag; *Present tells whether it did. Fails only on an item that
  // does not decode.
  bool ReadOptional(UINT8 Tag, DerItem *Item, bool *Present);
  // Reads the next item, which must have Tag, and makes Contents a reader over its contents.
  bool Enter(UINT8 Tag, DerReader *Contents);
  // The tag of the next item, without reading it; false at the end.
  bool PeekTag(UINT8 *Tag) const;

private:
  const UINT8 *Position;
  UINTN Remaining;
};

// Whether Size bytes at Left and Right are equal.
bool SameBytes(const UINT8 *Left, const UINT8 *Right, UINTN Size);
