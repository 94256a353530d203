// The authentication header that starts a signed firmware image, written from the public UEFI
// layouts: a monotonic count, then a WIN_CERTIFICATE_UEFI_GUID whose data is a detached PKCS#7
// SignedData over the image and the count. The image follows the certificate's dwLength bytes.
#pragma once

#include "uefi/base_types.h"

#define WIN_CERT_REVISION 0x0200U
#define WIN_CERT_TYPE_EFI_GUID 0x0EF1U

// 4AAFD29D-68DF-49EE-8AA9-347D375665A7: CertData is a DER PKCS#7 SignedData.
EFI_GUID_CONSTANT EFI_CERT_TYPE_PKCS7_GUID = {
    0x4AAFD29D, 0x68DF, 0x49EE, {0x8A, 0xA9, 0x34, 0x7D, 0x37, 0x56, 0x65, 0xA7}};

typedef struct WIN_CERTIFICATE {
  UINT32 dwLength; // the whole certificate, this header included
  UINT16 wRevision;
  UINT16 wCertificateType;
} WIN_CERTIFICATE;
LAYOUT_ASSERT(sizeof(WIN_CERTIFICATE) == 8);
LAYOUT_ASSERT(__builtin_offsetof(WIN_CERTIFICATE, dwLength) == 0);
LAYOUT_ASSERT(__builtin_offsetof(WIN_CERTIFICATE, wRevision) == 4);
LAYOUT_ASSERT(__builtin_offsetof(WIN_CERTIFICATE, wCertificateType) == 6);

// The certificate's data (CertData) follows at offset 24; its length is dwLength - 24.
typedef struct WIN_CERTIFICATE_UEFI_GUID {
  WIN_CERTIFICATE Hdr;
  EFI_GUID CertType;
} WIN_CERTIFICATE_UEFI_GUID;
LAYOUT_ASSERT(sizeof(WIN_CERTIFICATE_UEFI_GUID) == 24);
LAYOUT_ASSERT(__builtin_offsetof(WIN_CERTIFICATE_UEFI_GUID, Hdr) == 0);
LAYOUT_ASSERT(__builtin_offsetof(WIN_CERTIFICATE_UEFI_GUID, CertType) == 8);

// The image follows at offset 8 + AuthInfo.Hdr.dwLength.
typedef struct EFI_FIRMWARE_IMAGE_AUTHENTICATION {
  UINT64 MonotonicCount;
  WIN_CERTIFICATE_UEFI_GUID AuthInfo;
} EFI_FIRMWARE_IMAGE_AUTHENTICATION;
LAYOUT_ASSERT(sizeof(EFI_FIRMWARE_IMAGE_AUTHENTICATION) == 32);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FIRMWARE_IMAGE_AUTHENTICATION, MonotonicCount) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_FIRMWARE_IMAGE_AUTHENTICATION, AuthInfo) == 8);
