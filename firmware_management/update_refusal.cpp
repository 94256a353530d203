// The one table of what a refused update answers: SetImage's status (EFI_ omitted), the
// LastAttemptStatus it records (LAST_ATTEMPT_STATUS_ERROR_ omitted), and CheckImage's status and
// ImageUpdatable (IMAGE_UPDATABLE_ omitted).
//
//   refusal            SetImage            LastAttemptStatus  CheckImage, ImageUpdatable
//   wrong ImageIndex   INVALID_PARAMETER   (not recorded)     INVALID_PARAMETER, INVALID_TYPE
//   NULL/empty image   INVALID_PARAMETER   INVALID_FORMAT     INVALID_PARAMETER, INVALID
//   layout or size     INVALID_PARAMETER   INVALID_FORMAT     SUCCESS, INVALID
//   authentication     SECURITY_VIOLATION  AUTH_ERROR         SUCCESS, INVALID
//   count > 2^32 - 1   ABORTED             INCORRECT_VERSION  SUCCESS, INVALID
//   count < Version    ABORTED             INCORRECT_VERSION  SUCCESS, INVALID_OLD
//   UpdateImage fails  DEVICE_ERROR        UNSUCCESSFUL       (not reached)
//
// A payload that is malformed is an invalid parameter; one that is well formed but not signed by
// a trusted certificate is a security violation; an authentic one of a version that may not be
// applied is aborted. A wrong certificate type counts as an authentication failure: such a
// payload carries no signature that the driver accepts. A call for an image that this device does
// not have is no attempt to update its image, so it is not recorded.
#include "firmware_management/update_refusal.h"

#include "uefi/firmware_management_protocol.h"

namespace {

constexpr RefusalOutcome Malformed(const CHAR8 *Reason) {
  return {EFI_INVALID_PARAMETER, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID,
          LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT, Reason};
}
constexpr RefusalOutcome Unauthentic(const CHAR8 *Reason) {
  return {EFI_SECURITY_VIOLATION, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID,
          LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR, Reason};
}

// In the order of UpdateRefusal.
constexpr RefusalOutcome Outcomes[] = {
    {EFI_SUCCESS, EFI_SUCCESS, IMAGE_UPDATABLE_VALID, LAST_ATTEMPT_STATUS_SUCCESS, ""},
    {EFI_INVALID_PARAMETER, EFI_INVALID_PARAMETER, IMAGE_UPDATABLE_INVALID_TYPE,
     LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT,
     "TI PD: there is no image %lu on this device, only image %lu"},
    {EFI_INVALID_PARAMETER, EFI_INVALID_PARAMETER, IMAGE_UPDATABLE_INVALID,
     LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT, "TI PD: no capsule payload was given"},
    Malformed("TI PD: a payload of %,lu bytes is too short for its authentication header"),
    Malformed("TI PD: the payload's certificate length does not fit the payload"),
    Malformed("TI PD: the payload of %,lu bytes holds no image of %,lu bytes"),
    Unauthentic("TI PD: the capsule carries no PKCS #7 signature"),
    Unauthentic("TI PD: the capsule's signature cannot be read"),
    Unauthentic("TI PD: capsule signed by an untrusted certificate"),
    Unauthentic("TI PD: the image or its count is not what was signed"),
    Unauthentic("TI PD: the capsule's signature does not verify"),
    {EFI_ABORTED, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID, LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION,
     "TI PD: capsule count %lu is above the largest version, 4294967295"},
    {EFI_ABORTED, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID_OLD,
     LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION,
     "TI PD: capsule version %lu is older than the current version %lu"},
    {EFI_DEVICE_ERROR, EFI_SUCCESS, IMAGE_UPDATABLE_VALID, LAST_ATTEMPT_STATUS_ERROR_UNSUCCESSFUL,
     "TI PD: the PD driver did not write the image: %r"},
};
static_assert(sizeof(Outcomes) / sizeof(Outcomes[0]) == (UINTN)UpdateRefusal::DeviceFailed + 1,
              "one outcome for each refusal");

} // namespace

const RefusalOutcome &OutcomeOf(UpdateRefusal Refusal) {
  return Outcomes[(UINT32)Refusal];
}

UpdateRefusal RefusalOf(PayloadVerdict Verdict) {
  switch (Verdict) {
  case PayloadVerdict::Authentic:
    return UpdateRefusal::None;
  case PayloadVerdict::NoPayload:
    return UpdateRefusal::NoImage;
  case PayloadVerdict::TruncatedHeader:
    return UpdateRefusal::TruncatedHeader;
  case PayloadVerdict::BadCertificateLength:
    return UpdateRefusal::BadCertificateLength;
  case PayloadVerdict::WrongCertificateType:
    return UpdateRefusal::WrongCertificateType;
  case PayloadVerdict::WrongImageSize:
    return UpdateRefusal::WrongImageSize;
  case PayloadVerdict::MalformedSignature:
    return UpdateRefusal::MalformedSignature;
  case PayloadVerdict::UntrustedSigner:
    return UpdateRefusal::UntrustedSigner;
  case PayloadVerdict::DigestMismatch:
    return UpdateRefusal::DigestMismatch;
  case PayloadVerdict::BadSignature:
    return UpdateRefusal::BadSignature;
  }
  // A verdict that this driver does not know is no proof of authenticity.
  return UpdateRefusal::MalformedSignature;
}
