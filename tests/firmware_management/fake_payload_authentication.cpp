#include "fake_payload_authentication.h"

#include <cstring>

FakeAuthenticationCalls FakeAuthentication;

namespace {

const UINT8 FakeCertificateDer[] = {0x30, 0x03, 0x02, 0x01, 0x01};
const TrustedCertificate FakeCertificate = {FakeCertificateDer, sizeof(FakeCertificateDer)};

PayloadVerdict Judge(const VOID *Payload, UINTN PayloadSize, UINTN ExpectedImageSize,
                     const TrustedCertificateList &Trusted, AuthenticatedPayload *Result) {
  if (Payload == nullptr || PayloadSize == 0) {
    return PayloadVerdict::NoPayload;
  }
  EFI_FIRMWARE_IMAGE_AUTHENTICATION Header;
  if (PayloadSize < sizeof(Header)) {
    return PayloadVerdict::TruncatedHeader;
  }
  std::memcpy(&Header, Payload, sizeof(Header));
  const UINTN Length = Header.AuthInfo.Hdr.dwLength;
  if (Length < sizeof(WIN_CERTIFICATE_UEFI_GUID) || Length > PayloadSize - sizeof(UINT64)) {
    return PayloadVerdict::BadCertificateLength;
  }
  if (Header.AuthInfo.Hdr.wRevision != WIN_CERT_REVISION ||
      Header.AuthInfo.Hdr.wCertificateType != WIN_CERT_TYPE_EFI_GUID ||
      std::memcmp(&Header.AuthInfo.CertType, &EFI_CERT_TYPE_PKCS7_GUID, sizeof(EFI_GUID)) != 0) {
    return PayloadVerdict::WrongCertificateType;
  }
  const UINT8 *Image = (const UINT8 *)Payload + sizeof(UINT64) + Length;
  const UINTN ImageSize = PayloadSize - sizeof(UINT64) - Length;
  if (ImageSize != ExpectedImageSize) {
    return PayloadVerdict::WrongImageSize;
  }
  FakeSignature Signature;
  if (Length != kFakeCertificateLength) {
    return PayloadVerdict::MalformedSignature;
  }
  std::memcpy(&Signature, (const UINT8 *)Payload + sizeof(Header), sizeof(Signature));
  if (std::memcmp(Signature.Marker, "FAKESIG", 8) != 0) {
    return PayloadVerdict::MalformedSignature;
  }
  // Only the list built into the driver is trusted.
  if (&Trusted != &PdTrustedCertificates) {
    return PayloadVerdict::UntrustedSigner;
  }
  const PayloadVerdict Verdict = (PayloadVerdict)Signature.Verdict;
  if (Verdict == PayloadVerdict::Authentic) {
    *Result = {Image, ImageSize, Header.MonotonicCount};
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
