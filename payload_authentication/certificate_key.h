// The RSA public key of an X.509 certificate, read with the bounded DER reader: the modulus and
// the public exponent where they lie in the certificate's SubjectPublicKeyInfo, without their
// sign bytes. Only the certificates built into the image are read this way; the build has
// already refused one whose key is not RSA.
#pragma once

#include "uefi/base_types.h"

struct RsaKeyBytes {
  const UINT8 *Modulus; // big-endian, inside the certificate
  UINTN ModulusSize;
  const UINT8 *Exponent;
  UINTN ExponentSize;
};

// False for a certificate that does not decode, or whose key is not rsaEncryption.
bool ReadCertificateRsaKey(const UINT8 *Der, UINTN Size, RsaKeyBytes *Key);
