// The layout of a signed PD firmware payload, before any signature is looked at: the
// EFI_FIRMWARE_IMAGE_AUTHENTICATION header (monotonic count, WIN_CERTIFICATE_UEFI_GUID of a
// PKCS #7 certificate) whose certificate fits the payload, followed by an image of the size the PD
// driver gives. Payload authentication reads it first; nothing here needs cryptography.
#pragma once

#include "payload_authentication/payload_authentication.h"

// Where the parts of a payload of the right layout lie.
struct PayloadLayout {
  UINT64 Count;             // the monotonic count, as the header holds it
  const UINT8 *Certificate; // the certificate's data after its header: the SignedData
  UINTN CertificateSize;
  const UINT8 *Image; // ImageSize bytes up to the payload's end
};

// Authentic when the layout is right (Layout filled); otherwise the verdict that refuses it:
// NoPayload, TruncatedHeader, BadCertificateLength, WrongCertificateType or WrongImageSize.
// Nothing outside [Payload, Payload + PayloadSize) is read.
PayloadVerdict ReadPayloadLayout(const VOID *Payload, UINTN PayloadSize, UINTN ImageSize,
                                 PayloadLayout *Layout);
