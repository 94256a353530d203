/*
 * Splits a signed payload into its count, SignedData and image by checking sizes and header fields
 * only. The checks run in an order where each one makes the next read or subtraction possible, and
 * the first that fails decides the verdict. Layout is written only after all of them pass.
 * Authentic here means just that the layout is right, so the caller must still verify the
 * signature. The resulting pointers lie inside Payload, which must outlive them.
 */
#include "payload_authentication/payload_layout.h"

#include "payload_authentication/der_reader.h"
#include "uefi/firmware_image_authentication.h"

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
// Rules out padding between the count and the certificate or after them. The SignedData, which
// starts at kHeaderSize, therefore ends exactly where the image begins.
static_assert(kHeaderSize == kCountSize + kCertificateHeaderSize);

bool IsPkcs7Guid(const EFI_GUID &Kind) {
  return SameBytes((const UINT8 *)&Kind, (const UINT8 *)&EFI_CERT_TYPE_PKCS7_GUID,
                   sizeof(EFI_GUID));
}

} // namespace

PayloadVerdict ReadPayloadLayout(const VOID *Payload, UINTN PayloadSize, UINTN ImageSize,
                                 PayloadLayout *Layout) {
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
  // Copied with memcpy because the payload may lie at any alignment.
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
      !IsPkcs7Guid(CertificateKind)) {
    return PayloadVerdict::WrongCertificateType;
  }
  // dwLength counts the certificate's own header but not the count before it. With an 8-byte
  // count, a length of 400 puts the image at 408, and a payload of 1000 bytes then needs an
  // ImageSize of 592; a shorter image and trailing bytes are both refused.
  const UINTN ImageOffset = kCountSize + (UINTN)CertificateLength;
  if (PayloadSize - ImageOffset != ImageSize) {
    return PayloadVerdict::WrongImageSize;
  }
  *Layout = {Count, Bytes + kHeaderSize, CertificateLength - kCertificateHeaderSize,
             Bytes + ImageOffset};
  return PayloadVerdict::Authentic;
}
