// The walk of a detached SignedData with one signer (signed_data.h), step by step through the
// bounded reader: each function reads one structure and fails on anything else.
#include "payload_authentication/signed_data.h"

namespace {

// Contents of the object identifiers that the walk compares.
// 1.2.840.113549.1.7.2 and 1.2.840.113549.1.7.1: the content types signedData and data.
constexpr UINT8 kSignedDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
constexpr UINT8 kDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
// 2.16.840.1.101.3.4.2.1: SHA-256.
constexpr UINT8 kSha256Oid[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
// 1.2.840.113549.1.1.1 and 1.2.840.113549.1.1.11: rsaEncryption and sha256WithRSAEncryption.
constexpr UINT8 kRsaEncryptionOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
constexpr UINT8 kSha256WithRsaOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
// 1.2.840.113549.1.9.3 and 1.2.840.113549.1.9.4: the attributes contentType and messageDigest.
constexpr UINT8 kContentTypeOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03};
constexpr UINT8 kMessageDigestOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};

constexpr UINT8 kVersionOne[] = {0x01};

template <UINTN Size>
bool ContentsAre(const DerItem &Item, const UINT8 (&Bytes)[Size]) {
  return Item.ContentsEqual(Bytes, Size);
}

// INTEGER 1: the version of a SignedData and of a SignerInfo that names its signer by issuer and
// serial number.
bool ReadVersionOne(DerReader &Reader) {
  DerItem Version;
  return Reader.Read(DER_INTEGER, &Version) && Version.ContentsEqual(kVersionOne, 1);
}

// AlgorithmIdentifier: the algorithm's identifier, with parameters absent or NULL.
bool ReadAlgorithm(DerReader &Reader, DerItem *Algorithm) {
  DerReader Fields;
  DerItem Parameters;
  bool HasParameters;
  return Reader.Enter(DER_SEQUENCE, &Fields) && Fields.Read(DER_OBJECT_IDENTIFIER, Algorithm) &&
         Fields.ReadOptional(DER_NULL, &Parameters, &HasParameters) &&
         (!HasParameters || Parameters.ContentSize == 0) && Fields.AtEnd();
}

bool ReadSha256Algorithm(DerReader &Reader) {
  DerItem Algorithm;
  return ReadAlgorithm(Reader, &Algorithm) && ContentsAre(Algorithm, kSha256Oid);
}

// digestAlgorithms: SHA-256 alone.
bool ReadDigestAlgorithms(DerReader &Reader) {
  DerReader Algorithms;
  return Reader.Enter(DER_SET, &Algorithms) && ReadSha256Algorithm(Algorithms) &&
         Algorithms.AtEnd();
}

// encapContentInfo: data, without the content, which the payload carries beside the signature.
bool ReadDetachedData(DerReader &Reader) {
  DerReader Fields;
  DerItem Type;
  return Reader.Enter(DER_SEQUENCE, &Fields) && Fields.Read(DER_OBJECT_IDENTIFIER, &Type) &&
         ContentsAre(Type, kDataOid) && Fields.AtEnd();
}

bool SkipOptional(DerReader &Reader, UINT8 Tag) {
  DerItem Skipped;
  bool Present;
  return Reader.ReadOptional(Tag, &Skipped, &Present);
}

// signedAttrs: contentType (data) and messageDigest (32 bytes), each exactly once and with one
// value; other attributes (signingTime) are only read past. Each turn of the loop consumes at
// least the two bytes of an item header, so it ends.
bool ReadSignedAttributes(const DerItem &Attributes, const UINT8 **MessageDigest) {
  DerReader List(Attributes.Contents, Attributes.ContentSize);
  bool HasContentType = false;
  const UINT8 *Digest = nullptr;
  while (!List.AtEnd()) {
    DerReader Attribute;
    DerReader Values;
    DerItem Type;
    DerItem Value;
    if (!List.Enter(DER_SEQUENCE, &Attribute) || !Attribute.Read(DER_OBJECT_IDENTIFIER, &Type) ||
        !Attribute.Enter(DER_SET, &Values) || !Attribute.AtEnd()) {
      return false;
    }
    if (ContentsAre(Type, kContentTypeOid)) {
      if (HasContentType || !Values.Read(DER_OBJECT_IDENTIFIER, &Value) ||
          !ContentsAre(Value, kDataOid) || !Values.AtEnd()) {
        return false;
      }
      HasContentType = true;
    } else if (ContentsAre(Type, kMessageDigestOid)) {
      if (Digest != nullptr || !Values.Read(DER_OCTET_STRING, &Value) ||
          Value.ContentSize != SHA256_DIGEST_SIZE || !Values.AtEnd()) {
        return false;
      }
      Digest = Value.Contents;
    }
  }
  if (!HasContentType || Digest == nullptr) {
    return false;
  }
  *MessageDigest = Digest;
  return true;
}

// signatureAlgorithm: RSA with PKCS#1 v1.5 padding, named either way.
bool ReadSignatureAlgorithm(DerReader &Reader) {
  DerItem Algorithm;
  return ReadAlgorithm(Reader, &Algorithm) &&
         (ContentsAre(Algorithm, kRsaEncryptionOid) || ContentsAre(Algorithm, kSha256WithRsaOid));
}

// What the one SignerInfo holds.
struct SignerInfoFields {
  DerItem Issuer; // with the serial number, names the signer's certificate
  DerItem Serial;
  DerItem SignedAttributes;
  const UINT8 *MessageDigest;
  DerItem Signature;
};

bool ReadSignerInfo(DerReader &SignerInfo, SignerInfoFields *Fields) {
  DerReader Identifier;
  return ReadVersionOne(SignerInfo) && SignerInfo.Enter(DER_SEQUENCE, &Identifier) &&
         Identifier.Read(DER_SEQUENCE, &Fields->Issuer) &&
         Identifier.Read(DER_INTEGER, &Fields->Serial) && Identifier.AtEnd() &&
         ReadSha256Algorithm(SignerInfo) &&
         SignerInfo.Read(DerContextTag(0), &Fields->SignedAttributes) &&
         ReadSignedAttributes(Fields->SignedAttributes, &Fields->MessageDigest) &&
         ReadSignatureAlgorithm(SignerInfo) &&
         SignerInfo.Read(DER_OCTET_STRING, &Fields->Signature) &&
         SkipOptional(SignerInfo, DerContextTag(1)) && SignerInfo.AtEnd();
}

// A Certificate's issuer and serial number: the second and fourth fields of its
// TBSCertificate, after the optional [0] version and before the signature algorithm.
bool ReadIssuerAndSerial(const DerItem &Certificate, DerItem *Issuer, DerItem *Serial) {
  DerReader Fields(Certificate.Contents, Certificate.ContentSize);
  DerReader Signed;
  DerItem Version;
  DerItem Algorithm;
  bool HasVersion;
  return Fields.Enter(DER_SEQUENCE, &Signed) &&
         Signed.ReadOptional(DerContextTag(0), &Version, &HasVersion) &&
         Signed.Read(DER_INTEGER, Serial) && Signed.Read(DER_SEQUENCE, &Algorithm) &&
         Signed.Read(DER_SEQUENCE, Issuer);
}

// The first certificate of the set with the signer's issuer and serial number. Every item of the
// set must be an X.509 Certificate that decodes as far as its issuer (the other kinds of
// certificate that CMS allows have no use here); each turn consumes an item, so the loop ends.
SignedDataResult FindSignerCertificate(DerReader &Certificates, const DerItem &Issuer,
                                       const DerItem &Serial, DerItem *Found) {
  bool Matched = false;
  while (!Certificates.AtEnd()) {
    DerItem Certificate;
    DerItem CertificateIssuer;
    DerItem CertificateSerial;
    if (!Certificates.Read(DER_SEQUENCE, &Certificate) ||
        !ReadIssuerAndSerial(Certificate, &CertificateIssuer, &CertificateSerial)) {
      return SignedDataResult::Malformed;
    }
    if (!Matched && CertificateIssuer.SameEncoding(Issuer) &&
        CertificateSerial.SameEncoding(Serial)) {
      *Found = Certificate;
      Matched = true;
    }
  }
  return Matched ? SignedDataResult::Found : SignedDataResult::SignerCertificateMissing;
}

} // namespace

SignedDataResult ReadSignedData(const UINT8 *Der, UINTN Size, SignedDataSigner *Signer) {
  DerReader Whole(Der, Size);
  DerReader ContentInfo;
  DerReader Content;
  DerReader SignedData;
  DerReader Certificates;
  DerReader SignerInfos;
  DerReader SignerInfo;
  DerItem Type;
  SignerInfoFields Fields;
  const bool Read =
      Whole.Enter(DER_SEQUENCE, &ContentInfo) && Whole.AtEnd() &&
      ContentInfo.Read(DER_OBJECT_IDENTIFIER, &Type) && ContentsAre(Type, kSignedDataOid) &&
      ContentInfo.Enter(DerContextTag(0), &Content) && ContentInfo.AtEnd() &&
      Content.Enter(DER_SEQUENCE, &SignedData) && Content.AtEnd() && ReadVersionOne(SignedData) &&
      ReadDigestAlgorithms(SignedData) && ReadDetachedData(SignedData) &&
      SignedData.Enter(DerContextTag(0), &Certificates) &&
      SkipOptional(SignedData, DerContextTag(1)) && SignedData.Enter(DER_SET, &SignerInfos) &&
      SignedData.AtEnd() && SignerInfos.Enter(DER_SEQUENCE, &SignerInfo) && SignerInfos.AtEnd() &&
      ReadSignerInfo(SignerInfo, &Fields);
  if (!Read) {
    return SignedDataResult::Malformed;
  }
  DerItem Certificate;
  const SignedDataResult Result =
      FindSignerCertificate(Certificates, Fields.Issuer, Fields.Serial, &Certificate);
  if (Result == SignedDataResult::Found) {
    Signer->Certificate = {Certificate.Start, Certificate.Size};
    Signer->SignedAttributes = {Fields.SignedAttributes.Start, Fields.SignedAttributes.Size};
    Signer->MessageDigest = Fields.MessageDigest;
    Signer->Signature = {Fields.Signature.Contents, Fields.Signature.ContentSize};
  }
  return Result;
}
