// Signed payload fixtures: files, capsules, assembled payloads and the offsets of DER items.
#include "payload_fixtures.h"

#include "uefi/capsule.h"
#include "uefi/firmware_image_authentication.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace payload_fixtures {

Bytes ReadFile(const std::string &Path) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    return {};
  }
  return Bytes(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

namespace {

// Copies a record out of the bytes at Offset when it lies within them.
template <typename Record>
bool ReadRecord(const Bytes &Data, size_t Offset, Record *Out) {
  if (Offset > Data.size() || Data.size() - Offset < sizeof(Record)) {
    return false;
  }
  std::memcpy(Out, Data.data() + Offset, sizeof(Record));
  return true;
}

} // namespace

Bytes CapsulePayload(const Bytes &Capsule) {
  EFI_CAPSULE_HEADER Header;
  EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER Fmp;
  UINT64 ItemOffset;
  EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER Item;
  if (!ReadRecord(Capsule, 0, &Header) ||
      std::memcmp(&Header.CapsuleGuid, &EFI_FIRMWARE_MANAGEMENT_CAPSULE_ID_GUID,
                  sizeof(EFI_GUID)) != 0 ||
      Header.CapsuleImageSize != Capsule.size() || !ReadRecord(Capsule, Header.HeaderSize, &Fmp) ||
      Fmp.EmbeddedDriverCount != 0 || Fmp.PayloadItemCount != 1 ||
      !ReadRecord(Capsule, Header.HeaderSize + sizeof(Fmp), &ItemOffset) ||
      !ReadRecord(Capsule, Header.HeaderSize + ItemOffset, &Item)) {
    return {};
  }
  const size_t Start = Header.HeaderSize + ItemOffset + sizeof(Item);
  if (Item.UpdateImageSize > Capsule.size() - Start) {
    return {};
  }
  return Bytes(Capsule.begin() + (long)Start,
               Capsule.begin() + (long)(Start + Item.UpdateImageSize));
}

Bytes AssemblePayload(UINT64 Count, const Bytes &SignedData, const Bytes &Image) {
  EFI_FIRMWARE_IMAGE_AUTHENTICATION Header;
  Header.MonotonicCount = Count;
  Header.AuthInfo.Hdr.dwLength = (UINT32)(sizeof(WIN_CERTIFICATE_UEFI_GUID) + SignedData.size());
  Header.AuthInfo.Hdr.wRevision = WIN_CERT_REVISION;
  Header.AuthInfo.Hdr.wCertificateType = WIN_CERT_TYPE_EFI_GUID;
  Header.AuthInfo.CertType = EFI_CERT_TYPE_PKCS7_GUID;
  Bytes Payload((const UINT8 *)&Header, (const UINT8 *)&Header + sizeof(Header));
  Payload.insert(Payload.end(), SignedData.begin(), SignedData.end());
  Payload.insert(Payload.end(), Image.begin(), Image.end());
  return Payload;
}

UINT32 ReadUint32(const Bytes &Data, size_t Offset) {
  UINT32 Value;
  std::memcpy(&Value, Data.data() + Offset, sizeof(Value));
  return Value;
}

void WriteUint32(Bytes &Data, size_t Offset, UINT32 Value) {
  std::memcpy(Data.data() + Offset, &Value, sizeof(Value));
}

Bytes SignedDataOf(const Bytes &Payload) {
  const size_t End = kCountSize + ReadUint32(Payload, kLengthOffset);
  return Bytes(Payload.begin() + kHeaderSize, Payload.begin() + (long)End);
}

Bytes ImageOf(const Bytes &Payload) {
  const size_t Start = kCountSize + ReadUint32(Payload, kLengthOffset);
  return Bytes(Payload.begin() + (long)Start, Payload.end());
}

DerSpan DerAt(const Bytes &Der, size_t Offset) {
  const UINT8 First = Der.at(Offset + 1);
  if (First < 0x80) {
    return {Offset, 2, First};
  }
  const size_t LengthBytes = First & 0x7F;
  size_t Length = 0;
  for (size_t Index = 0; Index < LengthBytes; Index++) {
    Length = (Length << 8) | Der.at(Offset + 2 + Index);
  }
  return {Offset, 2 + LengthBytes, Length};
}

DerSpan DerPath(const Bytes &Der, size_t Offset, const std::vector<size_t> &Path) {
  DerSpan Item = DerAt(Der, Offset);
  for (size_t Index : Path) {
    DerSpan Child = DerAt(Der, Item.Contents());
    for (size_t Skipped = 0; Skipped < Index; Skipped++) {
      Child = DerAt(Der, Child.End());
    }
    Item = Child;
  }
  return Item;
}

Bytes WithLengthChanged(const Bytes &Der, const DerSpan &Item, long Delta) {
  Bytes Changed = Der;
  size_t Length = (size_t)((long)Item.ContentSize + Delta);
  if (Item.HeaderSize == 2) {
    Changed[Item.Offset + 1] = (UINT8)Length;
    return Changed;
  }
  for (size_t Index = Item.HeaderSize - 1; Index >= 2; Index--) {
    Changed[Item.Offset + Index] = (UINT8)Length;
    Length >>= 8;
  }
  return Changed;
}

Bytes WithInserted(const Bytes &Der, size_t At, const Bytes &Inserted,
                   const std::vector<std::vector<size_t>> &Containers) {
  Bytes Changed = Der;
  for (const std::vector<size_t> &Path : Containers) {
    Changed = WithLengthChanged(Changed, DerPath(Der, 0, Path), (long)Inserted.size());
  }
  Changed.insert(Changed.begin() + (long)At, Inserted.begin(), Inserted.end());
  return Changed;
}

} // namespace payload_fixtures
