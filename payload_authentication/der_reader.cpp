// The bounded DER reader: tag and length decoding, each step checked against what remains.
#include "payload_authentication/der_reader.h"

namespace {

// Tag numbers of 31 and more take further tag bytes; nothing the firmware reads uses them.
constexpr UINT8 kTagNumberMask = 0x1F;
// A first length byte of 0x80 or more gives the number of length bytes that follow in its low bits.
constexpr UINT8 kLongLength = 0x80;
constexpr UINT8 kLengthBytesMask = 0x7F;
// Four length bytes: up to 4 GiB - 1, more than a payload's 32-bit certificate length can hold.
constexpr UINTN kMaxLengthBytes = 4;

} // namespace

bool SameBytes(const UINT8 *Left, const UINT8 *Right, UINTN Size) {
  UINT8 Difference = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    Difference |= (UINT8)(Left[Index] ^ Right[Index]);
  }
  return Difference == 0;
}

bool DerItem::ContentsEqual(const UINT8 *Bytes, UINTN BytesSize) const {
  return ContentSize == BytesSize && SameBytes(Contents, Bytes, BytesSize);
}

bool DerItem::SameEncoding(const DerItem &Other) const {
  return Size == Other.Size && SameBytes(Start, Other.Start, Size);
}

bool DerReader::Read(DerItem *Item) {
  if (Remaining < 2) {
    return false;
  }
  const UINT8 Tag = Position[0];
  if ((Tag & kTagNumberMask) == kTagNumberMask) {
    return false;
  }
  const UINT8 First = Position[1];
  UINTN Header = 2;
  UINTN Length = First;
  if (First >= kLongLength) {
    const UINTN LengthBytes = First & kLengthBytesMask;
    // 0x80 is the indefinite length, which DER does not allow.
    if (LengthBytes == 0 || LengthBytes > kMaxLengthBytes || Remaining - 2 < LengthBytes) {
      return false;
    }
    // The shortest form: no leading zero byte, and no long form for a length below 0x80.
    if (Position[2] == 0 || (LengthBytes == 1 && Position[2] < kLongLength)) {
      return false;
    }
    Length = 0;
    for (UINTN Index = 0; Index < LengthBytes; Index++) {
      Length = (Length << 8) | Position[2 + Index];
    }
    Header += LengthBytes;
  }
  if (Length > Remaining - Header) {
    return false;
  }
  Item->Tag = Tag;
  Item->Start = Position;
  Item->Size = Header + Length;
  Item->Contents = Position + Header;
  Item->ContentSize = Length;
  Position += Item->Size;
  Remaining -= Item->Size;
  return true;
}

bool DerReader::Read(UINT8 Tag, DerItem *Item) {
  UINT8 Next;
  return PeekTag(&Next) && Next == Tag && Read(Item);
}

bool DerReader::ReadOptional(UINT8 Tag, DerItem *Item, bool *Present) {
  UINT8 Next;
  *Present = PeekTag(&Next) && Next == Tag;
  return !*Present || Read(Item);
}

bool DerReader::Enter(UINT8 Tag, DerReader *Contents) {
  DerItem Item;
  if (!Read(Tag, &Item)) {
    return false;
  }
  *Contents = DerReader(Item.Contents, Item.ContentSize);
  return true;
}

bool DerReader::PeekTag(UINT8 *Tag) const {
  if (Remaining == 0) {
    return false;
  }
  *Tag = Position[0];
  return true;
}
