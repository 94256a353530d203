// What a capsule file holds, read with a bound at every step: the capsule header, the FMP capsule
// header, its payload items and, for each item that says it is signed, the authentication header
// in front of the image. The framework names a file that is no capsule before it hands anything
// to the firmware, and shows the image that each flash should receive from a capsule that applies.
#pragma once

#include "uefi/base_types.h"

// The items that the framework follows; a capsule with more is read for its first ones.
#define CAPSULE_LAYOUT_ITEMS 4U

enum class CapsuleShape : UINT8 {
  FmpCapsule,      // an FMP capsule whose items all lie within the file
  TooShort,        // shorter than a capsule header
  SizeMismatch,    // CapsuleImageSize or HeaderSize disagrees with the file
  NotFmp,          // a capsule, but not of the FMP kind
  NoPayload,       // an FMP capsule without a payload item
  ItemOutOfBounds, // an item's offset or size runs past the capsule
};

struct CapsuleItemLayout {
  EFI_GUID ImageTypeId;
  UINT8 ImageIndex;
  BOOLEAN Signed; // the item starts with an authentication header
  // The item's payload, as firmware hands it to SetImage.
  const UINT8 *Payload;
  UINTN PayloadSize;
  // For a signed item whose authentication header fits: its count and the image after it.
  BOOLEAN ImageFound;
  UINT64 MonotonicCount;
  const UINT8 *Image;
  UINTN ImageSize;
};

struct CapsuleLayout {
  UINT32 Flags;     // the capsule header's flags
  UINTN TotalItems; // PayloadItemCount
  UINTN ItemCount;  // the items read into Items, the first of them
  CapsuleItemLayout Items[CAPSULE_LAYOUT_ITEMS];
};

// Fills Layout for an FmpCapsule; otherwise says what the file is not.
CapsuleShape ReadCapsuleLayout(const VOID *Data, UINTN Size, CapsuleLayout *Layout);

// A sentence for a shape that is not an FmpCapsule, e.g. "shorter than a capsule header".
const CHAR16 *CapsuleShapeText(CapsuleShape Shape);
