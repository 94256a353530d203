// Authentication of a signed PD firmware payload (payload_authentication.h): its layout
// (payload_layout.cpp), the SignedData walk, the signer against the trusted certificates,
// SHA-256 of the image and the count against messageDigest, and the RSA signature over the
// signed attributes. Cryptography is BearSSL's; the DER walk is signed_data.cpp's.
//
// Stack: the key is read where it lies in the trusted certificate (certificate_key.cpp), so
// nothing of it is copied onto the stack under RSA verification (about 3.4 KB of BearSSL frames).
#include "payload_authentication/payload_authentication.h"

#include "payload_authentication/certificate_key.h"
#include "payload_authentication/payload_layout.h"
#include "payload_authentication/signed_data.h"

#include <bearssl_hash.h>
#include <bearssl_rsa.h>

namespace {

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
__attribute__((noinline)) bool ContentDigestMatches(const UINT8 *Image, UINTN ImageSize,
                                                    UINT64 Count, const UINT8 *MessageDigest) {
  UINT8 CountBytes[sizeof(UINT64)];
  for (UINTN Index = 0; Index < sizeof(CountBytes); Index++) {
    CountBytes[Index] = (UINT8)(Count >> (8 * Index));
  }
  br_sha256_context Context;
  br_sha256_init(&Context);
  br_sha256_update(&Context, Image, ImageSize);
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

// The RSA public key of a trusted certificate, read where it lies in the certificate.
bool TrustedRsaKey(const TrustedCertificate &Certificate, br_rsa_public_key *Key) {
  RsaKeyBytes Bytes;
  if (!ReadCertificateRsaKey(Certificate.Der, Certificate.Size, &Bytes)) {
    return false;
  }
  Key->n = (unsigned char *)Bytes.Modulus;
  Key->nlen = Bytes.ModulusSize;
  Key->e = (unsigned char *)Bytes.Exponent;
  Key->elen = Bytes.ExponentSize;
  return true;
}

// The signature over the signed attributes, with the trusted certificate's key: PKCS#1 v1.5 with
// a SHA-256 DigestInfo, whose hash must be that of the attributes.
__attribute__((always_inline)) inline PayloadVerdict
VerifySignature(const TrustedCertificate &Certificate, const SignedDataSigner &Signer) {
  br_rsa_public_key Key;
  if (!TrustedRsaKey(Certificate, &Key)) {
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

PayloadVerdict AuthenticatePayload(const VOID *Payload, UINTN PayloadSize, UINTN ImageSize,
                                   const TrustedCertificateList &Trusted,
                                   AuthenticatedPayload *Result) {
  PayloadLayout Layout;
  const PayloadVerdict LayoutVerdict = ReadPayloadLayout(Payload, PayloadSize, ImageSize, &Layout);
  if (LayoutVerdict != PayloadVerdict::Authentic) {
    return LayoutVerdict;
  }

  SignedDataSigner Signer;
  switch (ReadSignedData(Layout.Certificate, Layout.CertificateSize, &Signer)) {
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
  if (!ContentDigestMatches(Layout.Image, ImageSize, Layout.Count, Signer.MessageDigest)) {
    return PayloadVerdict::DigestMismatch;
  }
  const PayloadVerdict Verdict = VerifySignature(*Certificate, Signer);
  if (Verdict != PayloadVerdict::Authentic) {
    return Verdict;
  }
  if (Result != nullptr) {
    Result->Image = Layout.Image;
    Result->ImageSize = ImageSize;
    Result->MonotonicCount = Layout.Count;
  }
  return PayloadVerdict::Authentic;
}
