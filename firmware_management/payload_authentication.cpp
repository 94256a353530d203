// Authentication of a signed PD firmware payload (payload_authentication.h): the header's lengths
// against the payload's size, the SignedData walk, the signer against the trusted certificates,
// SHA-256 of the image and the count against messageDigest, and the RSA signature over the
// signed attributes. Cryptography is BearSSL's; the DER walk is signed_data.cpp's.
//
// Stack: the X.509 decoder's context (about 1.2 KB) lives only while the trusted certificate's key
// is decoded, in a function of its own that returns before RSA verification (about 3.4 KB of
// BearSSL frames) starts; the key is read where it lies in the certificate.
#include "firmware_management/payload_authentication.h"

#include "driver/driver_constants.h"
#include "firmware_management/signed_data.h"
#include "uefi/firmware_image_authentication.h"

#include <bearssl_hash.h>
#include <bearssl_rsa.h>
#include <bearssl_x509.h>

namespace {

// The payload: the count, the certificate's header and its data (the SignedData), the image.
constexpr UINTN kCountOffset =
    __builtin_offsetof(EFI_FIRMWARE_IMAGE_AUTHENTICATION, MonotonicCount);
constexpr UINTN kCountSize = __builtin_offsetof(EFI_FIRMWARE_IMAGE_AUTHENTICATION, AuthInfo);
constexpr UINTN kLengthOffset = kCountSize + __builtin_offsetof(WIN_CERTIFICATE, dwLength);
constexpr UINTN kRevisionOffset = kCountSize + __builtin_offsetof(WIN_CERTIFICATE, wRevision);
constexpr UINTN kTypeOffset = kCountSize + __builtin_offsetof(WIN_CERTIFICATE, wCertificateType);
constexpr UINTN kKindOffset = kCountSize + __builtin_offsetof(WIN_CERTIFICATE_UEFI_GUID, CertType);
constexpr UINTN kCertificateHeaderSize = sizeof(WIN_CERTIFICATE_UEFI_GUID);
constexpr UINTN kHeaderSize = sizeof(EFI_FIRMWARE_IMAGE_AUTHENTICATION);
static_assert(kHeaderSize == kCountSize + kCertificateHeaderSize);

bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) {
  return SameBytes((const UINT8 *)&Left, (const UINT8 *)&Right, sizeof(EFI_GUID));
}

const TrustedCertificate *FindTrusted(const TrustedCertificateList &Trusted,
                                      const SignedDataBytes &Certificate) {
  for (UINTN Index = 0; Index < Trusted.Count; Index++) {
    const TrustedCertificate &Candidate = Trusted.Certificates[Index];
    if (Candidate.Size == Certificate.Size &&
        SameBytes(Candidate.Der, Certificate.Start, Certificate.Size)) {
      return &Candidate;
    }
  }
  return nullptr;
}

// Whether messageDigest is SHA-256 over the image followed by the count's eight bytes,
// little-endian: the content that the SignedData signs. The count is the value read from the
// header, not the payload's bytes again.
__attribute__((noinline)) bool ContentDigestMatches(const UINT8 *Image, UINT64 Count,
                                                    const UINT8 *MessageDigest) {
  UINT8 CountBytes[sizeof(UINT64)];
  for (UINTN Index = 0; Index < sizeof(CountBytes); Index++) {
    CountBytes[Index] = (UINT8)(Count >> (8 * Index));
  }
  br_sha256_context Context;
  br_sha256_init(&Context);
  br_sha256_update(&Context, Image, PD_IMAGE_SIZE);
  br_sha256_update(&Context, CountBytes, sizeof(CountBytes));
  UINT8 Digest[SHA256_DIGEST_SIZE];
  br_sha256_out(&Context, Digest);
  return SameBytes(Digest, MessageDigest, sizeof(Digest));
}

// SHA-256 over the signed attributes as the signature covers them: tagged as a SET.
__attribute__((noinline)) void SignedAttributesDigest(const SignedDataBytes &Attributes,
                                                      UINT8 *Digest) {
  const UINT8 SetTag = DER_SET;
  br_sha256_context Context;
  br_sha256_init(&Context);
  br_sha256_update(&Context, &SetTag, 1);
  br_sha256_update(&Context, Attributes.Start + 1, Attributes.Size - 1);
  br_sha256_out(&Context, Digest);
}

// Where Size bytes equal to Wanted lie inside Haystack, or NULL. Only places that start with
// Wanted's first byte are compared whole.
const UINT8 *FindBytes(const UINT8 *Haystack, UINTN HaystackSize, const UINT8 *Wanted, UINTN Size) {
  for (UINTN Offset = 0; Size != 0 && Offset + Size <= HaystackSize; Offset++) {
    if (Haystack[Offset] == Wanted[0] && SameBytes(Haystack + Offset, Wanted, Size)) {
      return Haystack + Offset;
    }
  }
  return nullptr;
}

// The RSA public key of a trusted certificate, decoded by BearSSL. The decoder leaves the modulus
// and the exponent in its context, which goes with this frame; the same bytes lie in the
// certificate (the INTEGERs of its key, leading zeros aside), which lasts, so the key is pointed at
// them there instead of being copied: no copy of up to 512 bytes stays on the stack under RSA
// verification. Any place that holds the same bytes is as good as another.
__attribute__((noinline)) bool DecodeRsaKey(const TrustedCertificate &Certificate,
                                            br_rsa_public_key *Key) {
  br_x509_decoder_context Decoder;
  br_x509_decoder_init(&Decoder, nullptr, nullptr);
  br_x509_decoder_push(&Decoder, Certificate.Der, Certificate.Size);
  const br_x509_pkey *Decoded = br_x509_decoder_get_pkey(&Decoder);
  if (Decoded == nullptr || Decoded->key_type != BR_KEYTYPE_RSA) {
    return false;
  }
  const br_rsa_public_key &Rsa = Decoded->key.rsa;
  Key->n = (unsigned char *)FindBytes(Certificate.Der, Certificate.Size, Rsa.n, Rsa.nlen);
  Key->nlen = Rsa.nlen;
  Key->e = (unsigned char *)FindBytes(Certificate.Der, Certificate.Size, Rsa.e, Rsa.elen);
  Key->elen = Rsa.elen;
  return Key->n != nullptr && Key->e != nullptr;
}

// The signature over the signed attributes, with the trusted certificate's key: PKCS#1 v1.5 with
// a SHA-256 DigestInfo, whose hash must be that of the attributes.
__attribute__((always_inline)) inline PayloadVerdict
VerifySignature(const TrustedCertificate &Certificate, const SignedDataSigner &Signer) {
  br_rsa_public_key Key;
  if (!DecodeRsaKey(Certificate, &Key)) {
    return PayloadVerdict::MalformedSignature;
  }
  UINT8 Expected[SHA256_DIGEST_SIZE];
  SignedAttributesDigest(Signer.SignedAttributes, Expected);
  UINT8 Recovered[SHA256_DIGEST_SIZE];
  const bool Verified =
      br_rsa_i31_pkcs1_vrfy(Signer.Signature.Start, Signer.Signature.Size, BR_HASH_OID_SHA256,
                            sizeof(Recovered), &Key, Recovered) == 1 &&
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
  // The header is read once, field by field; every later decision uses these copies.
  const UINT8 *Bytes = (const UINT8 *)Payload;
  UINT64 Count;
  UINT32 CertificateLength;
  UINT16 Revision;
  UINT16 CertificateType;
  EFI_GUID CertificateKind;
  __builtin_memcpy(&Count, Bytes + kCountOffset, sizeof(Count));
  __builtin_memcpy(&CertificateLength, Bytes + kLengthOffset, sizeof(CertificateLength));
  __builtin_memcpy(&Revision, Bytes + kRevisionOffset, sizeof(Revision));
  __builtin_memcpy(&CertificateType, Bytes + kTypeOffset, sizeof(CertificateType));
  __builtin_memcpy(&CertificateKind, Bytes + kKindOffset, sizeof(CertificateKind));

  // PayloadSize >= kHeaderSize > kCountSize: neither subtraction wraps.
  if (CertificateLength < kCertificateHeaderSize || CertificateLength > PayloadSize - kCountSize) {
    return PayloadVerdict::BadCertificateLength;
  }
  if (Revision != WIN_CERT_REVISION || CertificateType != WIN_CERT_TYPE_EFI_GUID ||
      !SameGuid(CertificateKind, EFI_CERT_TYPE_PKCS7_GUID)) {
    return PayloadVerdict::WrongCertificateType;
  }
  const UINTN ImageOffset = kCountSize + (UINTN)CertificateLength;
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
  if (!ContentDigestMatches(Bytes + ImageOffset, Count, Signer.MessageDigest)) {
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
