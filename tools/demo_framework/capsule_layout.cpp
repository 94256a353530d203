/*
 * Turns the raw bytes of a capsule file into a layout by walking from the capsule header to the
 * FMP header, its offset table and each payload item. A size or offset is checked against the
 * bytes that remain before anything is read through it, and the first failed check decides the
 * returned shape. The layout copies no payload: its pointers lead into the caller's buffer, which
 * must stay allocated as long as the layout is used.
 */
#include "tools/demo_framework/capsule_layout.h"

#include "tools/demo_framework/same_guid.h"
#include "uefi/capsule.h"
#include "uefi/firmware_image_authentication.h"

namespace {

// Whether Length bytes at Offset lie within Size, without overflow.
bool Fits(UINT64 Offset, UINT64 Length, UINT64 Size) {
  // Subtracting after the first test cannot wrap, while Offset + Length could. With Size 100 and
  // Offset 90, a Length of 20 fails against the 10 bytes left.
  return Offset <= Size && Length <= Size - Offset;
}

// The authentication header at the start of a signed item, when it fits the item.
void ReadAuthentication(CapsuleItemLayout *Layout) {
  if (Layout->PayloadSize < sizeof(EFI_FIRMWARE_IMAGE_AUTHENTICATION)) {
    return;
  }
  EFI_FIRMWARE_IMAGE_AUTHENTICATION Header;
  __builtin_memcpy(&Header, Layout->Payload, sizeof(Header));
  // dwLength counts the certificate but not the count in front of it: with an 8-byte count, a
  // dwLength of 0x500 puts the image at 0x508.
  const UINT64 ImageOffset = sizeof(Header.MonotonicCount) + (UINT64)Header.AuthInfo.Hdr.dwLength;
  // The zero length tests only where the image starts, so a header that fills the payload exactly
  // yields an image of 0 bytes.
  if (Header.AuthInfo.Hdr.dwLength < sizeof(WIN_CERTIFICATE_UEFI_GUID) ||
      !Fits(ImageOffset, 0, Layout->PayloadSize)) {
    return;
  }
  Layout->ImageFound = TRUE;
  Layout->MonotonicCount = Header.MonotonicCount;
  Layout->Image = Layout->Payload + ImageOffset;
  Layout->ImageSize = Layout->PayloadSize - ImageOffset;
}

} // namespace

CapsuleShape ReadCapsuleLayout(const VOID *Data, UINTN Size, CapsuleLayout *Layout) {
  const UINT8 *Bytes = (const UINT8 *)Data;
  EFI_CAPSULE_HEADER Capsule;
  if (Size < sizeof(Capsule)) {
    return CapsuleShape::TooShort;
  }
  __builtin_memcpy(&Capsule, Bytes, sizeof(Capsule));
  if (Capsule.CapsuleImageSize != Size || Capsule.HeaderSize < sizeof(Capsule) ||
      Capsule.HeaderSize > Size) {
    return CapsuleShape::SizeMismatch;
  }
  if (!SameGuid(Capsule.CapsuleGuid, EFI_FIRMWARE_MANAGEMENT_CAPSULE_ID_GUID)) {
    return CapsuleShape::NotFmp;
  }
  // Offsets of the FMP capsule are counted from its own header.
  const UINT8 *Body = Bytes + Capsule.HeaderSize;
  const UINT64 BodySize = Size - Capsule.HeaderSize;
  EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER Fmp;
  if (!Fits(0, sizeof(Fmp), BodySize)) {
    return CapsuleShape::SizeMismatch;
  }
  __builtin_memcpy(&Fmp, Body, sizeof(Fmp));
  if (Fmp.PayloadItemCount == 0) {
    return CapsuleShape::NoPayload;
  }
  // The payload items' offsets follow the embedded drivers' offsets.
  const UINT64 OffsetsAt = sizeof(Fmp) + (UINT64)Fmp.EmbeddedDriverCount * sizeof(UINT64);
  // Built aside and zeroed, so a capsule rejected midway leaves the caller's Layout unchanged.
  CapsuleLayout Read{};
  Read.Flags = Capsule.Flags;
  Read.TotalItems = Fmp.PayloadItemCount;
  for (UINT64 Item = 0; Item < Fmp.PayloadItemCount; Item++) {
    UINT64 ItemOffset;
    if (!Fits(OffsetsAt + Item * sizeof(ItemOffset), sizeof(ItemOffset), BodySize)) {
      return CapsuleShape::ItemOutOfBounds;
    }
    // Copied out because an offset in the file need not be aligned for its type.
    __builtin_memcpy(&ItemOffset, Body + OffsetsAt + Item * sizeof(ItemOffset), sizeof(ItemOffset));
    EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER Header;
    if (!Fits(ItemOffset, sizeof(Header), BodySize)) {
      return CapsuleShape::ItemOutOfBounds;
    }
    __builtin_memcpy(&Header, Body + ItemOffset, sizeof(Header));
    const UINT64 PayloadOffset = ItemOffset + sizeof(Header);
    if (!Fits(PayloadOffset, Header.UpdateImageSize, BodySize)) {
      return CapsuleShape::ItemOutOfBounds;
    }
    // Skipped only after its bounds checks: of six items four are kept, yet a bad sixth still
    // rejects the capsule.
    if (Item >= CAPSULE_LAYOUT_ITEMS) {
      continue;
    }
    CapsuleItemLayout &Found = Read.Items[Read.ItemCount++];
    Found.ImageTypeId = Header.UpdateImageTypeId;
    Found.ImageIndex = Header.UpdateImageIndex;
    Found.Signed =
        (Header.ImageCapsuleSupport & CAPSULE_SUPPORT_AUTHENTICATION) != 0 ? TRUE : FALSE;
    Found.Payload = Body + PayloadOffset;
    Found.PayloadSize = Header.UpdateImageSize;
    if (Found.Signed) {
      // A header that does not fit leaves ImageFound FALSE, and the capsule still counts as an
      // FmpCapsule.
      ReadAuthentication(&Found);
    } else {
      Found.ImageFound = TRUE;
      Found.Image = Found.Payload;
      Found.ImageSize = Found.PayloadSize;
    }
  }
  *Layout = Read;
  return CapsuleShape::FmpCapsule;
}

const CHAR16 *CapsuleShapeText(CapsuleShape Shape) {
  switch (Shape) {
  case CapsuleShape::FmpCapsule:
    return u"an FMP capsule";
  case CapsuleShape::TooShort:
    return u"not a capsule: shorter than a capsule header";
  case CapsuleShape::SizeMismatch:
    return u"not a capsule: its header's sizes disagree with the file";
  case CapsuleShape::NotFmp:
    return u"a capsule, but not for a Firmware Management Protocol device";
  case CapsuleShape::NoPayload:
    return u"an FMP capsule without a payload";
  case CapsuleShape::ItemOutOfBounds:
    return u"an FMP capsule whose payload runs past its end";
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return u"unknown";
}
