// The walk of a detached CMS SignedData (PKCS#7) with one signer, down to what verification needs:
// the signer's certificate, the signed attributes, the messageDigest among them and the signature.
// What a capsule signer writes, and nothing more, is accepted:
//
//   ContentInfo: contentType signedData, content [0] SignedData
//   SignedData: version 1, digestAlgorithms { SHA-256 }, encapContentInfo { id-data } without
//     content (detached), certificates [0] (X.509 certificates only, the signer's among them),
//     crls [1] (skipped), signerInfos: exactly one
//   SignerInfo: version 1, sid issuerAndSerialNumber, digestAlgorithm SHA-256, signedAttrs [0]
//     (contentType id-data and a 32-byte messageDigest, once each; others skipped),
//     signatureAlgorithm rsaEncryption or sha256WithRSAEncryption, signature, unsignedAttrs [1]
//     (skipped)
//
// Algorithm parameters must be absent or NULL. Nothing past the ContentInfo is allowed. Every
// pointer of the result lies inside the bytes given.
#pragma once

#include "payload_authentication/der_reader.h"

inline constexpr UINTN SHA256_DIGEST_SIZE = 32;

// A run of bytes inside the SignedData.
struct SignedDataBytes {
  const UINT8 *Start;
  UINTN Size;
};

struct SignedDataSigner {
  // The certificate whose issuer and serial number the signer names, whole.
  SignedDataBytes Certificate;
  // The signed attributes, whole: [0] IMPLICIT as they lie in the SignerInfo. The signature covers
  // the same bytes with the tag of a SET (0x31) in place of 0xA0.
  SignedDataBytes SignedAttributes;
  // The messageDigest attribute's value: SHA-256 of the signed content.
  const UINT8 *MessageDigest;
  // The RSA signature: the contents of the signature's OCTET STRING.
  SignedDataBytes Signature;
};

enum class SignedDataResult {
  Found,
  Malformed,                // not DER, or not the structure above
  SignerCertificateMissing, // no certificate of the SignedData has the signer's issuer and serial
};

SignedDataResult ReadSignedData(const UINT8 *Der, UINTN Size, SignedDataSigner *Signer);
