#include "payload_authentication/certificate_key.h"

#include "payload_authentication/der_reader.h"

namespace {

// 1.2.840.113549.1.1.1, rsaEncryption.
constexpr UINT8 RsaEncryptionOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

// A positive INTEGER's magnitude: its contents without the zero bytes in front; false for a
// negative or zero one.
bool ReadPositiveInteger(DerReader &Reader, const UINT8 **Magnitude, UINTN *Size) {
  DerItem Integer;
  if (!Reader.Read(DER_INTEGER, &Integer) || Integer.ContentSize == 0 ||
      (Integer.Contents[0] & 0x80) != 0) {
    return false;
  }
  const UINT8 *Bytes = Integer.Contents;
  UINTN Length = Integer.ContentSize;
  while (Length != 0 && *Bytes == 0) {
    Bytes++;
    Length--;
  }
  *Magnitude = Bytes;
  *Size = Length;
  return Length != 0;
}

// Skips Count items of any tag.
bool Skip(DerReader &Reader, UINTN Count) {
  DerItem Item;
  for (UINTN Index = 0; Index < Count; Index++) {
    if (!Reader.Read(&Item)) {
      return false;
    }
  }
  return true;
}

} // namespace

bool ReadCertificateRsaKey(const UINT8 *Der, UINTN Size, RsaKeyBytes *Key) {
  DerReader Whole(Der, Size);
  DerReader Certificate;
  DerReader Tbs;
  if (!Whole.Enter(DER_SEQUENCE, &Certificate) || !Certificate.Enter(DER_SEQUENCE, &Tbs)) {
    return false;
  }
  // [0] version (optional), serialNumber, signature, issuer, validity, subject.
  DerItem Version;
  bool HasVersion = false;
  if (!Tbs.ReadOptional(DerContextTag(0), &Version, &HasVersion) || !Skip(Tbs, 5)) {
    return false;
  }
  DerReader PublicKeyInfo;
  DerReader Algorithm;
  DerItem Oid;
  DerItem PublicKey;
  if (!Tbs.Enter(DER_SEQUENCE, &PublicKeyInfo) || !PublicKeyInfo.Enter(DER_SEQUENCE, &Algorithm) ||
      !Algorithm.Read(DER_OBJECT_IDENTIFIER, &Oid) ||
      !Oid.ContentsEqual(RsaEncryptionOid, sizeof(RsaEncryptionOid)) ||
      !PublicKeyInfo.Read(DER_BIT_STRING, &PublicKey) || PublicKey.ContentSize < 1 ||
      PublicKey.Contents[0] != 0) {
    return false;
  }
  // The BIT STRING's whole bytes hold RSAPublicKey: SEQUENCE { modulus, publicExponent }.
  DerReader Bits(PublicKey.Contents + 1, PublicKey.ContentSize - 1);
  DerReader RsaKey;
  RsaKeyBytes Read{};
  if (!Bits.Enter(DER_SEQUENCE, &RsaKey) || !Bits.AtEnd() ||
      !ReadPositiveInteger(RsaKey, &Read.Modulus, &Read.ModulusSize) ||
      !ReadPositiveInteger(RsaKey, &Read.Exponent, &Read.ExponentSize) || !RsaKey.AtEnd()) {
    return false;
  }
  *Key = Read;
  return true;
}
