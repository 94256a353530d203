// Authentication of a signed PD firmware payload: an EFI_FIRMWARE_IMAGE_AUTHENTICATION (monotonic
// count and a WIN_CERTIFICATE_UEFI_GUID holding a detached PKCS#7 SignedData) followed by the
// image. The SignedData signs SHA-256 over the image followed by the count's 8 little-endian
// bytes, through signed attributes (contentType, signingTime, messageDigest); its signer's
// certificate must be byte for byte one of the trusted certificates built into the image. No
// chain and no dates: firmware has no trustworthy clock.
//
// Every length in the payload is untrusted; nothing outside [Payload, Payload + PayloadSize) is
// read, and nothing is allocated.
#pragma once

#include "uefi/base_types.h"

// Why a payload was refused, or Authentic.
enum class PayloadVerdict : UINT32 {
  Authentic,
  NoPayload,            // NULL, or 0 bytes
  TruncatedHeader,      // shorter than the authentication header
  BadCertificateLength, // dwLength shorter than the certificate's header, or past the payload
  WrongCertificateType, // not revision 0x0200, WIN_CERT_TYPE_EFI_GUID, EFI_CERT_TYPE_PKCS7_GUID
  WrongImageSize,       // the image after the certificate is not ImageSize bytes
  MalformedSignature,   // the SignedData does not decode, or uses what is not supported
  UntrustedSigner,      // the signer's certificate is none of the trusted ones
  DigestMismatch,       // messageDigest is not SHA-256 of the image and the count
  BadSignature,         // the RSA signature over the signed attributes does not verify
};

// A DER X.509 certificate built into the image.
struct TrustedCertificate {
  const UINT8 *Der;
  UINTN Size;
};

struct TrustedCertificateList {
  const TrustedCertificate *Certificates;
  UINTN Count;
};

// What an authentic payload holds: the image (inside the caller's payload) and its count.
struct AuthenticatedPayload {
  const UINT8 *Image;
  UINTN ImageSize;
  UINT64 MonotonicCount;
};

// Checks the payload's layout, with an image of ImageSize bytes (the size the PD driver gives
// for its firmware) after the authentication header, then its signature. Result is written only
// for Authentic.
PayloadVerdict AuthenticatePayload(const VOID *Payload, UINTN PayloadSize, UINTN ImageSize,
                                   const TrustedCertificateList &Trusted,
                                   AuthenticatedPayload *Result);
