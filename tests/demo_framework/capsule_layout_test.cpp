// The framework's reading of a capsule file: the image it expects a flash to receive, and the
// plain message for a file that is no capsule.
#include "tools/demo_framework/capsule_layout.h"

#include "pd/firmware_image_type.h"
#include "uefi/capsule.h"
#include "uefi/firmware_image_authentication.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// This is the length as dwLength counts it, from the start of the certificate header, so
// SignedCapsule adds only the remainder as filler. An item's payload is then 8 (count) + 100
// (certificate) + 64 (image) = 172 bytes.
constexpr UINT32 CertificateLength = 100; // header and some PKCS#7 bytes
constexpr UINTN ImageLength = 64;
// The value needs 17 bits: a reader that kept only the low 16 would report 6 for item 1 instead of
// 0x10006.
constexpr UINT64 Count = 0x10005;

// Copies the value as it lies in memory, padding and host byte order included. The result is a
// capsule only if the record types have the file's exact layout and the host is little-endian.
template <typename Record>
void Append(std::vector<UINT8> &Bytes, const Record &Value) {
  const UINT8 *From = (const UINT8 *)&Value;
  Bytes.insert(Bytes.end(), From, From + sizeof(Value));
}

struct ItemShape {
  EFI_GUID ImageType;
  UINT8 ImageIndex;
  UINT8 ImageFill; // the image's bytes run up from this value
};

// A signed FMP capsule laid out as mkeficapsule lays it out for one item (capsule header, FMP
// header, one item offset, item header, authentication (count, certificate), image), and as
// make-capsule --both lays it out for more: the offsets of all items, then each item in turn.
std::vector<UINT8> SignedCapsule(const std::vector<ItemShape> &Items = {
                                     {PD_FIRMWARE_IMAGE_TYPE_GUID, 1, 0}}) {
  std::vector<UINT8> Bytes;
  EFI_CAPSULE_HEADER Capsule{};
  Capsule.CapsuleGuid = EFI_FIRMWARE_MANAGEMENT_CAPSULE_ID_GUID;
  Capsule.HeaderSize = sizeof(Capsule);
  Capsule.Flags = CAPSULE_FLAGS_PERSIST_ACROSS_RESET;
  Append(Bytes, Capsule);
  EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER Fmp{};
  Fmp.Version = EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER_INIT_VERSION;
  Fmp.PayloadItemCount = (UINT16)Items.size();
  Append(Bytes, Fmp);
  // Every item takes the same space, so an item's offset can be computed before the item is
  // written: 48 (item header) + 8 + 100 + 64 = 220 bytes each.
  const UINT64 ItemSize = sizeof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER) + sizeof(UINT64) +
                          CertificateLength + ImageLength;
  for (UINT64 Index = 0; Index < Items.size(); Index++) {
    // Offsets count from the FMP header, not from the start of the file, and the first item
    // follows the offset table. Two items give 8 + 16 = 24 and 24 + 220 = 244.
    Append(Bytes, (UINT64)(sizeof(Fmp) + Items.size() * sizeof(UINT64) + Index * ItemSize));
  }
  for (const ItemShape &Shape : Items) {
    EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER Item{};
    Item.Version = EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER_INIT_VERSION;
    Item.UpdateImageTypeId = Shape.ImageType;
    Item.UpdateImageIndex = Shape.ImageIndex;
    // The size covers count, certificate and image but not the item header. A reader finds the
    // image by skipping 8 + dwLength bytes of it: 172 - 108 = 64.
    Item.UpdateImageSize = sizeof(UINT64) + CertificateLength + ImageLength;
    Item.ImageCapsuleSupport = CAPSULE_SUPPORT_AUTHENTICATION;
    Append(Bytes, Item);
    EFI_FIRMWARE_IMAGE_AUTHENTICATION Authentication{};
    Authentication.MonotonicCount = Count + Shape.ImageIndex;
    Authentication.AuthInfo.Hdr.dwLength = CertificateLength;
    Authentication.AuthInfo.Hdr.wRevision = WIN_CERT_REVISION;
    Authentication.AuthInfo.Hdr.wCertificateType = WIN_CERT_TYPE_EFI_GUID;
    Authentication.AuthInfo.CertType = EFI_CERT_TYPE_PKCS7_GUID;
    Append(Bytes, Authentication);
    // The authentication record already holds the certificate's fixed header, so the padding only
    // fills up to dwLength. The filler is no real signature: these tests exercise lengths and
    // offsets, not verification.
    Bytes.resize(Bytes.size() + CertificateLength - sizeof(WIN_CERTIFICATE_UEFI_GUID), 0x30);
    for (UINTN Index = 0; Index < ImageLength; Index++) {
      Bytes.push_back((UINT8)(Shape.ImageFill + Index));
    }
  }
  // The total is known only once every item is in place, so the field in the leading header is
  // patched afterwards. It must equal the file size, or the reader answers SizeMismatch.
  const UINT32 Size = (UINT32)Bytes.size();
  std::memcpy(Bytes.data() + offsetof(EFI_CAPSULE_HEADER, CapsuleImageSize), &Size, sizeof(Size));
  return Bytes;
}

// Positions in a capsule of one item: offset table at 28 + 8 = 36, item header at 36 + 8 = 44,
// payload at 44 + 48 = 92. A second item lengthens the table by 8 bytes, so ItemAt and PayloadAt
// hold for one item only, while ItemOffsetAt holds for both.
constexpr UINTN ItemOffsetAt =
    sizeof(EFI_CAPSULE_HEADER) + sizeof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER);
constexpr UINTN ItemAt = ItemOffsetAt + sizeof(UINT64);
constexpr UINTN PayloadAt = ItemAt + sizeof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER);

TEST(CapsuleLayout, FindsTheSignedImageAndItsCount) {
  const std::vector<UINT8> Bytes = SignedCapsule();
  CapsuleLayout Layout;
  ASSERT_EQ(ReadCapsuleLayout(Bytes.data(), Bytes.size(), &Layout), CapsuleShape::FmpCapsule);
  ASSERT_EQ(Layout.ItemCount, 1U);
  EXPECT_EQ(Layout.TotalItems, 1U);
  const CapsuleItemLayout &Item = Layout.Items[0];
  EXPECT_EQ(std::memcmp(&Item.ImageTypeId, &PD_FIRMWARE_IMAGE_TYPE_GUID, sizeof(EFI_GUID)), 0);
  EXPECT_EQ(Item.ImageIndex, 1);
  EXPECT_EQ(Item.Signed, TRUE);
  EXPECT_EQ(Layout.Flags, CAPSULE_FLAGS_PERSIST_ACROSS_RESET);
  // The layout points into the caller's buffer and copies nothing, so Bytes has to stay alive and
  // unresized while Item is used.
  EXPECT_EQ(Item.Payload, Bytes.data() + PayloadAt);
  EXPECT_EQ(Item.PayloadSize, sizeof(UINT64) + CertificateLength + ImageLength);
  ASSERT_EQ(Item.ImageFound, TRUE);
  EXPECT_EQ(Item.MonotonicCount, Count + 1);
  EXPECT_EQ(Item.Image, Bytes.data() + Bytes.size() - ImageLength);
  EXPECT_EQ(Item.ImageSize, ImageLength);
}

// The capsule of both controllers: each item's type, index, count and image, in capsule order.
TEST(CapsuleLayout, FindsEveryItemOfACapsuleForBothImages) {
  // The two images fill the separate ranges 0x10 to 0x4F and 0x80 to 0xBF, so an image taken from
  // the wrong item shows in its first and last byte.
  const std::vector<UINT8> Bytes = SignedCapsule(
      {{PD_FIRMWARE_IMAGE_TYPE_GUID, 1, 0x10}, {PD_FIRMWARE_IMAGE2_TYPE_GUID, 2, 0x80}});
  CapsuleLayout Layout;
  ASSERT_EQ(ReadCapsuleLayout(Bytes.data(), Bytes.size(), &Layout), CapsuleShape::FmpCapsule);
  ASSERT_EQ(Layout.ItemCount, 2U);
  const EFI_GUID *Types[] = {&PD_FIRMWARE_IMAGE_TYPE_GUID, &PD_FIRMWARE_IMAGE2_TYPE_GUID};
  const UINT8 Fills[] = {0x10, 0x80};
  for (UINTN Index = 0; Index < 2; Index++) {
    const CapsuleItemLayout &Item = Layout.Items[Index];
    EXPECT_EQ(std::memcmp(&Item.ImageTypeId, Types[Index], sizeof(EFI_GUID)), 0) << Index;
    EXPECT_EQ(Item.ImageIndex, Index + 1);
    ASSERT_EQ(Item.ImageFound, TRUE) << Index;
    EXPECT_EQ(Item.MonotonicCount, Count + Index + 1);
    ASSERT_EQ(Item.ImageSize, ImageLength);
    EXPECT_EQ(Item.Image[0], Fills[Index]);
    EXPECT_EQ(Item.Image[ImageLength - 1], (UINT8)(Fills[Index] + ImageLength - 1));
  }
  // The second item ends the file.
  EXPECT_EQ(Layout.Items[1].Image + ImageLength, Bytes.data() + Bytes.size());
}

// A second item that runs past the capsule makes the whole file no capsule to hand over.
TEST(CapsuleLayout, ASecondItemPastTheEndIsOutOfBounds) {
  const std::vector<UINT8> Good =
      SignedCapsule({{PD_FIRMWARE_IMAGE_TYPE_GUID, 1, 0}, {PD_FIRMWARE_IMAGE2_TYPE_GUID, 2, 0}});
  const UINTN SecondOffsetAt = ItemOffsetAt + sizeof(UINT64);
  std::vector<UINT8> Bytes = Good;
  // Because offsets count from the FMP header, the file's own size used as an offset points 28
  // bytes past the end.
  const UINT64 Past = Good.size();
  std::memcpy(Bytes.data() + SecondOffsetAt, &Past, sizeof(Past));
  CapsuleLayout Layout;
  EXPECT_EQ(ReadCapsuleLayout(Bytes.data(), Bytes.size(), &Layout), CapsuleShape::ItemOutOfBounds);
  // The count says three items, but the third's offset is the first item's header.
  Bytes = Good;
  // Byte 6 of the FMP header is the low byte of PayloadItemCount. The table has only two entries,
  // so the reader takes the item header's version and the start of its type GUID for a third
  // offset.
  Bytes[sizeof(EFI_CAPSULE_HEADER) + 6] = 3;
  EXPECT_EQ(ReadCapsuleLayout(Bytes.data(), Bytes.size(), &Layout), CapsuleShape::ItemOutOfBounds);
}

TEST(CapsuleLayout, AnUnsignedItemIsItsOwnImage) {
  std::vector<UINT8> Bytes = SignedCapsule();
  // Clearing the low byte drops the authentication flag and leaves the payload as it was. The
  // count and certificate bytes now belong to the image, which is all 172 bytes.
  Bytes[ItemAt + offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER, ImageCapsuleSupport)] = 0;
  CapsuleLayout Layout;
  ASSERT_EQ(ReadCapsuleLayout(Bytes.data(), Bytes.size(), &Layout), CapsuleShape::FmpCapsule);
  EXPECT_EQ(Layout.Items[0].Signed, FALSE);
  EXPECT_EQ(Layout.Items[0].Image, Layout.Items[0].Payload);
  EXPECT_EQ(Layout.Items[0].ImageSize, Layout.Items[0].PayloadSize);
}

TEST(CapsuleLayout, ACertificateLengthPastThePayloadFindsNoImage) {
  std::vector<UINT8> Bytes = SignedCapsule();
  // So close to the top of UINT32 that adding 16 or more in 32 bits wraps to a small number; the
  // bounds check has to hold without such a wrap.
  const UINT32 Huge = 0xFFFFFFF0U;
  std::memcpy(Bytes.data() + PayloadAt + sizeof(UINT64), &Huge, sizeof(Huge));
  CapsuleLayout Layout;
  // A bad certificate length is a matter of the item, not of the file: the capsule keeps its shape
  // and only ImageFound tells that there is no image to compare.
  ASSERT_EQ(ReadCapsuleLayout(Bytes.data(), Bytes.size(), &Layout), CapsuleShape::FmpCapsule);
  EXPECT_EQ(Layout.Items[0].ImageFound, FALSE);
}

TEST(CapsuleLayout, NamesWhatAFileIsNot) {
  const std::vector<UINT8> Good = SignedCapsule();
  struct Damage {
    const char *What;
    UINTN Offset;
    UINT64 Value;
    // The number of low bytes of Value that are copied, so one UINT64 serves fields of 2, 4 and 8
    // bytes on a little-endian host.
    UINTN Width;
    CapsuleShape Shape;
  };
  // Two cases probe arithmetic: 65535 embedded drivers plus one item need an offset table of 512
  // KiB in a file of 264 bytes, and the item offset 0xFFFFFFFFFFFFFFF0 added to 28 wraps to 12,
  // which would look in bounds.
  const Damage Cases[] = {
      {"image size one more than the file", offsetof(EFI_CAPSULE_HEADER, CapsuleImageSize),
       Good.size() + 1, 4, CapsuleShape::SizeMismatch},
      {"header size below a header", offsetof(EFI_CAPSULE_HEADER, HeaderSize), 27, 4,
       CapsuleShape::SizeMismatch},
      {"header size past the file", offsetof(EFI_CAPSULE_HEADER, HeaderSize), Good.size() + 1, 4,
       CapsuleShape::SizeMismatch},
      {"another capsule GUID", 0, 0x12345678, 4, CapsuleShape::NotFmp},
      {"no payload item", sizeof(EFI_CAPSULE_HEADER) + 6, 0, 2, CapsuleShape::NoPayload},
      {"embedded drivers push the offsets out", sizeof(EFI_CAPSULE_HEADER) + 4, 0xFFFF, 2,
       CapsuleShape::ItemOutOfBounds},
      {"item offset past the end", ItemOffsetAt, 0xFFFFFFFFFFFFFFF0ULL, 8,
       CapsuleShape::ItemOutOfBounds},
      {"item size past the end",
       ItemAt + offsetof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER, UpdateImageSize), 0xFFFFFFFF,
       4, CapsuleShape::ItemOutOfBounds},
  };
  for (const Damage &Case : Cases) {
    // Each case damages a fresh copy, so exactly one field is wrong at a time.
    std::vector<UINT8> Bytes = Good;
    std::memcpy(Bytes.data() + Case.Offset, &Case.Value, Case.Width);
    CapsuleLayout Layout;
    EXPECT_EQ(ReadCapsuleLayout(Bytes.data(), Bytes.size(), &Layout), Case.Shape) << Case.What;
  }
  CapsuleLayout Layout;
  EXPECT_EQ(ReadCapsuleLayout(Good.data(), sizeof(EFI_CAPSULE_HEADER) - 1, &Layout),
            CapsuleShape::TooShort);
  // A file cut short: its header claims more than there is.
  EXPECT_EQ(ReadCapsuleLayout(Good.data(), Good.size() - 1, &Layout), CapsuleShape::SizeMismatch);
}

} // namespace
