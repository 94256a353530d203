#include "fake_payload_authentication.h"

#include "payload_authentication/payload_layout.h"

#include <cstring>

FakeAuthenticationCalls FakeAuthentication;

namespace {

const UINT8 FakeCertificateDer[] = {0x30, 0x03, 0x02, 0x01, 0x01};
const TrustedCertificate FakeCertificate = {FakeCertificateDer, sizeof(FakeCertificateDer)};

PayloadVerdict Judge(const VOID *Payload, UINTN PayloadSize, UINTN ExpectedImageSize,
                     const TrustedCertificateList &Trusted, AuthenticatedPayload *Result) {
  // The layout as the driver's own code reads it; only the signature is fake.
  PayloadLayout Layout;
  const PayloadVerdict LayoutVerdict =
      ReadPayloadLayout(Payload, PayloadSize, ExpectedImageSize, &Layout);
  if (LayoutVerdict != PayloadVerdict::Authentic) {
    return LayoutVerdict;
  }
  FakeSignature Signature;
  if (Layout.CertificateSize != sizeof(Signature)) {
    return PayloadVerdict::MalformedSignature;
  }
  std::memcpy(&Signature, Layout.Certificate, sizeof(Signature));
  if (std::memcmp(Signature.Marker, "FAKESIG", 8) != 0) {
    return PayloadVerdict::MalformedSignature;
  }
  // Only the list built into the driver is trusted.
  if (&Trusted != &PdTrustedCertificates) {
    return PayloadVerdict::UntrustedSigner;
  }
  const PayloadVerdict Verdict = (PayloadVerdict)Signature.Verdict;
  if (Verdict == PayloadVerdict::Authentic) {
    *Result = {Layout.Image, ExpectedImageSize, Layout.Count};
  }
  return Verdict;
}

} // namespace

constinit const TrustedCertificateList PdTrustedCertificates = {&FakeCertificate, 1};

PayloadVerdict AuthenticatePayload(const VOID *Payload, UINTN PayloadSize, UINTN ImageSize,
                                   const TrustedCertificateList &Trusted,
                                   AuthenticatedPayload *Result) {
  ++FakeAuthentication.Count;
  FakeAuthentication.Payload = Payload;
  FakeAuthentication.PayloadSize = PayloadSize;
  const UINT8 *Bytes = (const UINT8 *)Payload;
  FakeAuthentication.PayloadBytes.assign(Bytes, Bytes == nullptr ? Bytes : Bytes + PayloadSize);
  FakeAuthentication.ImageSize = ImageSize;
  FakeAuthentication.Trusted = &Trusted;
  FakeAuthentication.Verdict = Judge(Payload, PayloadSize, ImageSize, Trusted, Result);
  return FakeAuthentication.Verdict;
}

std::vector<UINT8> FakeSignedPayload(UINT64 Count, PayloadVerdict Verdict, UINTN ImageSize) {
  EFI_FIRMWARE_IMAGE_AUTHENTICATION Header = {};
  Header.MonotonicCount = Count;
  Header.AuthInfo.Hdr.dwLength = kFakeCertificateLength;
  Header.AuthInfo.Hdr.wRevision = WIN_CERT_REVISION;
  Header.AuthInfo.Hdr.wCertificateType = WIN_CERT_TYPE_EFI_GUID;
  Header.AuthInfo.CertType = EFI_CERT_TYPE_PKCS7_GUID;
  FakeSignature Signature = {"FAKESIG", (UINT32)Verdict, 0};

  std::vector<UINT8> Payload(kFakeImageOffset + ImageSize);
  std::memcpy(Payload.data(), &Header, sizeof(Header));
  std::memcpy(Payload.data() + sizeof(Header), &Signature, sizeof(Signature));
  for (UINTN Offset = 0; Offset < ImageSize; ++Offset) {
    Payload[kFakeImageOffset + Offset] = (UINT8)(Offset * 7 + Count);
  }
  return Payload;
}
