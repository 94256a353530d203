// A test double of AuthenticatePayload, linked into the host tests of the firmware-management
// driver in place of the real authentication, and the payloads it takes. It reads the payload's
// layout with the driver's own ReadPayloadLayout (authentication header, certificate length and
// type, image size), but its "signature" is a FakeSignature that names the verdict to return: it
// lets the tests choose every verdict, and authenticates nothing. It is never linked into an
// image.
#pragma once

#include "payload_authentication/payload_authentication.h"
#include "uefi/firmware_image_authentication.h"

#include <vector>

// The double's own list; only a call with this list can succeed.
extern const TrustedCertificateList PdTrustedCertificates;

// The certificate data of a fake-signed payload.
struct FakeSignature {
  char Marker[8]; // "FAKESIG" and its NUL
  UINT32 Verdict; // the PayloadVerdict to return once the layout is right
  UINT32 Reserved;
};

inline constexpr UINTN kFakeCertificateLength =
    sizeof(WIN_CERTIFICATE_UEFI_GUID) + sizeof(FakeSignature);
// Where the image starts in a fake-signed payload.
inline constexpr UINTN kFakeImageOffset = sizeof(UINT64) + kFakeCertificateLength;

// A payload as capsules carry it: the authentication header with Count and a FakeSignature that
// names Verdict, then an image of ImageSize bytes of a pattern that the count seeds.
std::vector<UINT8> FakeSignedPayload(UINT64 Count,
                                     PayloadVerdict Verdict = PayloadVerdict::Authentic,
                                     UINTN ImageSize = 0x20000);

// The calls of the double since the last Reset.
struct FakeAuthenticationCalls {
  unsigned Count = 0;
  const VOID *Payload = nullptr;
  UINTN PayloadSize = 0;
  std::vector<UINT8> PayloadBytes; // what the payload held when it was judged
  UINTN ImageSize = 0;             // the image size the driver asked for
  const TrustedCertificateList *Trusted = nullptr;
  PayloadVerdict Verdict = PayloadVerdict::Authentic;
};
extern FakeAuthenticationCalls FakeAuthentication;
