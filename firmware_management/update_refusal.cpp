// The one table of what a refused update answers: SetImage's status (EFI_ omitted), the
// LastAttemptStatus it records (LAST_ATTEMPT_STATUS_ERROR_ omitted), and CheckImage's status and
// ImageUpdatable (IMAGE_UPDATABLE_ omitted).
//
//   refusal              SetImage            LastAttemptStatus      CheckImage, ImageUpdatable
//   SetImage running     ABORTED             (not recorded)         (not refused)
//   wrong ImageIndex     INVALID_PARAMETER   (not recorded)         INVALID_PARAMETER, INVALID_TYPE
//   (an index other than 1, or than 1 and 2 on a platform with two controllers)
//   NULL/empty image     INVALID_PARAMETER   INVALID_FORMAT         INVALID_PARAMETER, INVALID
//   no pool for a copy   OUT_OF_RESOURCES    INSUFFICIENT_RESOURCES (not reached)
//   layout or size       INVALID_PARAMETER   INVALID_FORMAT         SUCCESS, INVALID
//   (a payload too large to be one is refused so before it is copied)
//   authentication       SECURITY_VIOLATION  AUTH_ERROR             SUCCESS, INVALID
//   count > 2^32 - 1     ABORTED             INCORRECT_VERSION      SUCCESS, INVALID
//   count < floor        ABORTED             INCORRECT_VERSION      SUCCESS, INVALID_OLD
//   state unreadable     ABORTED             UNSUCCESSFUL (memory)  SUCCESS, INVALID
//   state not stored     ABORTED             UNSUCCESSFUL           (not reached)
//   version not taken    DEVICE_ERROR        UNSUCCESSFUL           (not reached)
//   UpdateImage fails    DEVICE_ERROR        UNSUCCESSFUL           (not reached)
//
// A payload that is malformed is an invalid parameter; one that is well formed but not signed by
// a trusted certificate is a security violation; an authentic one of a version that may not be
// applied, or that the driver cannot keep the record of, is aborted. A wrong certificate type
// counts as an authentication failure: such a payload carries no signature that the driver
// accepts. A call for an image that this device does not have is no attempt to update its image,
// and a call while an update runs no attempt of its own, so neither is recorded; with an
// unreadable state nothing is written at all, so that refusal stays in memory.
#include "firmware_management/update_refusal.h"

#include "uefi/firmware_management_protocol.h"

namespace {

// A row of the table as the image keeps it: each status by its low byte (the error bit apart),
// ImageUpdatable and LastAttemptStatus by theirs; OutcomeOf widens it again. The reasons lie in
// their own table.
struct StoredOutcome {
  UINT8 SetImageStatus;
  UINT8 CheckImageStatus;
  UINT8 ImageUpdatable;
  UINT8 LastAttemptStatus;
};

constexpr EFI_STATUS Widened(UINT8 Status) {
  return Status == 0 ? EFI_SUCCESS : (EFI_STATUS)Status | EFI_ERROR_BIT;
}

constexpr StoredOutcome Row(EFI_STATUS SetImage, EFI_STATUS CheckImage, UINT32 ImageUpdatable,
                            UINT32 LastAttemptStatus) {
  return {(UINT8)SetImage, (UINT8)CheckImage, (UINT8)ImageUpdatable, (UINT8)LastAttemptStatus};
}

constexpr StoredOutcome Malformed = Row(EFI_INVALID_PARAMETER, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID,
                                        LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT);
constexpr StoredOutcome Unauthentic =
    Row(EFI_SECURITY_VIOLATION, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID,
        LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR);
constexpr StoredOutcome Unsuccessful(EFI_STATUS SetImage, UINT32 ImageUpdatable) {
  return Row(SetImage, EFI_SUCCESS, ImageUpdatable, LAST_ATTEMPT_STATUS_ERROR_UNSUCCESSFUL);
}

// In the order of UpdateRefusal.
constexpr StoredOutcome Outcomes[] = {
    Row(EFI_SUCCESS, EFI_SUCCESS, IMAGE_UPDATABLE_VALID, LAST_ATTEMPT_STATUS_SUCCESS),
    Row(EFI_ABORTED, EFI_SUCCESS, IMAGE_UPDATABLE_VALID, LAST_ATTEMPT_STATUS_SUCCESS),
    Row(EFI_INVALID_PARAMETER, EFI_INVALID_PARAMETER, IMAGE_UPDATABLE_INVALID_TYPE,
        LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT),
    Row(EFI_INVALID_PARAMETER, EFI_INVALID_PARAMETER, IMAGE_UPDATABLE_INVALID_TYPE,
        LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT),
    Row(EFI_INVALID_PARAMETER, EFI_INVALID_PARAMETER, IMAGE_UPDATABLE_INVALID,
        LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT),
    Row(EFI_OUT_OF_RESOURCES, EFI_SUCCESS, IMAGE_UPDATABLE_VALID,
        LAST_ATTEMPT_STATUS_ERROR_INSUFFICIENT_RESOURCES),
    Malformed,
    Malformed,
    Malformed,
    Malformed,
    Unauthentic,
    Unauthentic,
    Unauthentic,
    Unauthentic,
    Unauthentic,
    Row(EFI_ABORTED, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID,
        LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION),
    Row(EFI_ABORTED, EFI_SUCCESS, IMAGE_UPDATABLE_INVALID_OLD,
        LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION),
    Unsuccessful(EFI_ABORTED, IMAGE_UPDATABLE_INVALID),
    Unsuccessful(EFI_ABORTED, IMAGE_UPDATABLE_VALID),
    Unsuccessful(EFI_DEVICE_ERROR, IMAGE_UPDATABLE_VALID),
    Unsuccessful(EFI_DEVICE_ERROR, IMAGE_UPDATABLE_VALID),
};
// The reasons, after "TI PD: ", in the order of UpdateRefusal: one after another, each ended by
// its NUL (ReasonOf finds one), which keeps the image free of a table of pointers.
constexpr CHAR8 Reasons[] =
    "\0"
    "an update of this device is already running\0"
    "there is no image %lu on this device, only images %lu and 2\0"
    "there is no image %lu on this device, only image %lu\0"
    "no capsule payload was given\0"
    "no memory for a copy of the payload of %,lu bytes\0"
    "a payload of %,lu bytes is too short for its authentication header\0"
    "the payload's certificate length does not fit the payload\0"
    "the payload of %,lu bytes holds no image of %,lu bytes\0"
    "a payload of %,lu bytes is larger than any of this device (at most %,lu bytes)\0"
    "the capsule carries no PKCS #7 signature\0"
    "the capsule's signature cannot be read\0"
    "capsule signed by an untrusted certificate\0"
    "the image or its count is not what was signed\0"
    "the capsule's signature does not verify\0"
    "capsule count %lu is above the largest version, 4294967295\0"
    "capsule version %lu is older than the current version %lu\0"
    "the update state cannot be read (%r): no update until it can\0"
    "the update state cannot be stored (%r): nothing was written\0"
    "the flash does not take the image's version (%r): nothing was written\0"
    "the PD driver did not write the image: %r\0";
constexpr UINTN RefusalCount = (UINTN)UpdateRefusal::DeviceFailed + 1;
static_assert(sizeof(Outcomes) / sizeof(Outcomes[0]) == RefusalCount, "one outcome per refusal");
constexpr UINTN EndsIn(const CHAR8 (&Texts)[sizeof(Reasons)]) {
  UINTN Ends = 0;
  for (const CHAR8 Char : Texts) {
    Ends += Char == 0 ? 1 : 0;
  }
  return Ends;
}
// Each reason's NUL, and the array's own.
static_assert(EndsIn(Reasons) == RefusalCount + 1, "one reason per refusal");

const CHAR8 *ReasonOf(UpdateRefusal Refusal) {
  const CHAR8 *Reason = Reasons;
  for (UINT32 Skipped = 0; Skipped < (UINT32)Refusal; ++Skipped) {
    while (*Reason++ != 0) {
    }
  }
  return Reason;
}

// Every status and value of the table survives its narrowing.
constexpr bool Narrowable(EFI_STATUS Status) {
  return Widened((UINT8)Status) == Status;
}
static_assert(Narrowable(EFI_SUCCESS) && Narrowable(EFI_ABORTED) &&
                  Narrowable(EFI_INVALID_PARAMETER) && Narrowable(EFI_OUT_OF_RESOURCES) &&
                  Narrowable(EFI_SECURITY_VIOLATION) && Narrowable(EFI_DEVICE_ERROR),
              "the statuses of the table are errors of one byte, or success");
static_assert(LAST_ATTEMPT_STATUS_ERROR_UNSATISFIED_DEPENDENCIES <= 0xFF &&
                  IMAGE_UPDATABLE_VALID_WITH_VENDOR_CODE <= 0xFF,
              "LastAttemptStatus and ImageUpdatable of the table fit a byte");

} // namespace

RefusalOutcome OutcomeOf(UpdateRefusal Refusal) {
  const StoredOutcome &Stored = Outcomes[(UINT32)Refusal];
  return {Widened(Stored.SetImageStatus), Widened(Stored.CheckImageStatus), Stored.ImageUpdatable,
          Stored.LastAttemptStatus, ReasonOf(Refusal)};
}

EFI_STATUS CheckImageAnswer(UpdateRefusal Refusal, UINT32 *ImageUpdatable) {
  const StoredOutcome &Stored = Outcomes[(UINT32)Refusal];
  *ImageUpdatable = Stored.ImageUpdatable;
  return Widened(Stored.CheckImageStatus);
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
