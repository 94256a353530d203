// Authentication of a signed PD firmware payload (payload_authentication.h): the header's lengths
// against the payload's size, the SignedData walk, the signer against the trusted certificates,
// SHA-256 of the image and the count against messageDigest, and the RSA signature over the
// signed attributes. Cryptography is BearSSL's; the DER walk is signed_data.cpp's.
//
// Stack: the X.509 decoder's context (about 1.2 KB) lives only while the trusted certificate's key
// is decoded, in a function of its own that returns before RSA verification (about 2.8 KB of
// BearSSL frames) starts; only a copy of the key stays for it.
#include "firmware_management/payload_authentication.h"

#include "driver/driver_constants.h"
#include "firmware_management/signed_data.h"
#include "uefi/firmware_image_authentication.h"

#include <bearssl_hash.h>
#include <bearssl_rsa.h>
#include <bearssl_x509.h>

namespace {

// The payload: the count, the certificate's header and its data (the SignedData), the image.
constexpr UINTN kCountSize = __builtin_offsetof(EFI_FIRMWARE_IMAGE_AUTHENTICATION, AuthInfo);
constexpr UINTN kCertificateHeaderSize = sizeof(WIN_CERTIFICATE_UEFI_GUID);
constexpr UINTN kHeaderSize = sizeof(EFI_FIRMWARE_IMAGE_AUTHENTICATION);
static_assert(kHeaderSize == kCountSize + kCertificateHeaderSize);

// The largest modulus that BearSSL verifies (BR_MAX_RSA_SIZE, 4096 bits) and a public exponent of
// up to 64 bits; a trusted key beyond these is not supported.
constexpr UINTN kMaxModulusSize = 512;
constexpr UINTN kMaxExponentSize = 8;

struct RsaPublicKey {
  UINT8 Modulus[kMaxModulusSize];
  UINT8 Exponent[kMaxExponentSize];
  br_rsa_public_key Key;
};

bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) {
  return SameBytes((const UINT8 *)&Left, (const UINT8 *)&Right, sizeof(EFI_GUID));
}

const TrustedCertificate *FindTrusted(const TrustedCertificateList &Trusted,
                                      const DerItem &Certificate) {
  for (UINTN Index = 0; Index < Trusted.Count; Index++) {
    const TrustedCertificate &Candidate = Trusted.Certificates[Index];
    if (Candidate.Size == Certificate.Size &&
        SameBytes(Candidate.Der, Certificate.Start, Certificate.Size)) {
      return &Candidate;
    }
  }
  return nullptr;
}

// SHA-256 over the image followed by the count's eight bytes, little-endian: the content that the
// SignedData signs. The count is the value read from the header, not the payload's bytes again.
__attribute__((noinline)) void ContentDigest(const UINT8 *Image, UINTN ImageSize, UINT64 Count,
                                             UINT8 *Digest) {
  UINT8 CountBytes[sizeof(UINT64)];
  for (UINTN Index = 0; Index < sizeof(CountBytes); Index++) {
    CountBytes[Index] = (UINT8)(Count >> (8 * Index));
  }
  br_sha256_context Context;
  br_sha256_init(&Context);
  br_sha256_update(&Context, Image, ImageSize);
  br_sha256_update(&Context, CountBytes, sizeof(CountBytes));
  br_sha256_out(&Context, Digest);
}

// SHA-256 over the signed attributes as the signature covers them: tagged as a SET.
__attribute__((noinline)) void SignedAttributesDigest(const DerItem &Attributes, UINT8 *Digest) {
  const UINT8 SetTag = DER_SET;
  br_sha256_context Context;
  br_sha256_init(&Context);
  br_sha256_update(&Context, &SetTag, 1);
  br_sha256_update(&Context, Attributes.Start + 1, Attributes.Size - 1);
  br_sha256_out(&Context, Digest);
}

// The RSA public key of a certificate, decoded by BearSSL and copied out of the decoder's
// context, which goes with this frame.
__attribute__((noinline)) bool DecodeRsaKey(const TrustedCertificate &Certificate,
                                            RsaPublicKey *Key) {
  br_x509_decoder_context Decoder;
  br_x509_decoder_init(&Decoder, nullptr, nullptr);
  br_x509_decoder_push(&Decoder, Certificate.Der, Certificate.Size);
  const br_x509_pkey *Decoded = br_x509_decoder_get_pkey(&Decoder);
  if (Decoded == nullptr || Decoded->key_type != BR_KEYTYPE_RSA) {
    return false;
  }
  const br_rsa_public_key &Rsa = Decoded->key.rsa;
  if (Rsa.nlen > kMaxModulusSize || Rsa.elen > kMaxExponentSize) {
    return false;
  }
  __builtin_memcpy(Key->Modulus, Rsa.n, Rsa.nlen);
  __builtin_memcpy(Key->Exponent, Rsa.e, Rsa.elen);
  Key->Key.n = Key->Modulus;
  Key->Key.nlen = Rsa.nlen;
  Key->Key.e = Key->Exponent;
  Key->Key.elen = Rsa.elen;
  return true;
}

// The signature over the signed attributes, with the trusted certificate's key: PKCS#1 v1.5 with
// a SHA-256 DigestInfo, whose hash must be that of the attributes.
PayloadVerdict VerifySignature(const TrustedCertificate &Certificate,
                               const SignedDataSigner &Signer) {
  RsaPublicKey Key;
  if (!DecodeRsaKey(Certificate, &Key)) {
    return PayloadVerdict::MalformedSignature;
  }
  UINT8 Expected[SHA256_DIGEST_SIZE];
  SignedAttributesDigest(Signer.SignedAttributes, Expected);
  UINT8 Recovered[SHA256_DIGEST_SIZE];
  const bool Verified =
      br_rsa_i31_pkcs1_vrfy(Signer.Signature.Contents, Signer.Signature.ContentSize,
                            BR_HASH_OID_SHA256, sizeof(Recovered), &Key.Key, Recovered) == 1 &&
      SameBytes(Recovered, Expected, sizeof(Expected));
  return Verified ? PayloadVerdict::Authentic : PayloadVerdict::BadSignature;
}

} // namespace

PayloadVerdict AuthenticatePayload(const VOID *Payload, UINTN PayloadSize,
                                   const TrustedCertificateList &Trusted,
                                   AuthenticatedPayload *Result) {
  if (Payload == nullptr || PayloadSize == 0) {
    return PayloadVerdict::NoPayload;
  }
  if (PayloadSize < kHeaderSize) {
    return PayloadVerdict::TruncatedHeader;
  }
  // The header is read once; every later decision uses these copies.
  const UINT8 *Bytes = (const UINT8 *)Payload;
  EFI_FIRMWARE_IMAGE_AUTHENTICATION Header;
  __builtin_memcpy(&Header, Bytes, sizeof(Header));
  const UINT64 Count = Header.MonotonicCount;
  const UINTN CertificateLength = Header.AuthInfo.Hdr.dwLength;
  const UINT16 Revision = Header.AuthInfo.Hdr.wRevision;
  const UINT16 CertificateType = Header.AuthInfo.Hdr.wCertificateType;
  const EFI_GUID CertificateKind = Header.AuthInfo.CertType;

  // PayloadSize >= kHeaderSize > kCountSize: neither subtraction wraps.
  if (CertificateLength < kCertificateHeaderSize || CertificateLength > PayloadSize - kCountSize) {
    return PayloadVerdict::BadCertificateLength;
  }
  if (Revision != WIN_CERT_REVISION || CertificateType != WIN_CERT_TYPE_EFI_GUID ||
      !SameGuid(CertificateKind, EFI_CERT_TYPE_PKCS7_GUID)) {
    return PayloadVerdict::WrongCertificateType;
  }
  const UINTN ImageOffset = kCountSize + CertificateLength;
  if (PayloadSize - ImageOffset != PD_IMAGE_SIZE) {
    return PayloadVerdict::WrongImageSize;
  }

  SignedDataSigner Signer;
  switch (
      ReadSignedData(Bytes + kHeaderSize, CertificateLength - kCertificateHeaderSize, &Signer)) {
  case SignedDataResult::Found:
    break;
  case SignedDataResult::Malformed:
    return PayloadVerdict::MalformedSignature;
  case SignedDataResult::SignerCertificateMissing:
    return PayloadVerdict::UntrustedSigner;
  }
  const TrustedCertificate *Certificate = FindTrusted(Trusted, Signer.Certificate);
  if (Certificate == nullptr) {
    return PayloadVerdict::UntrustedSigner;
  }
  UINT8 Digest[SHA256_DIGEST_SIZE];
  ContentDigest(Bytes + ImageOffset, PD_IMAGE_SIZE, Count, Digest);
  if (!SameBytes(Digest, Signer.MessageDigest, sizeof(Digest))) {
    return PayloadVerdict::DigestMismatch;
  }
  const PayloadVerdict Verdict = VerifySignature(*Certificate, Signer);
  if (Verdict != PayloadVerdict::Authentic) {
    return Verdict;
  }
  if (Result != nullptr) {
    Result->Image = Bytes + ImageOffset;
    Result->ImageSize = PD_IMAGE_SIZE;
    Result->MonotonicCount = Count;
  }
  return PayloadVerdict::Authentic;
}
