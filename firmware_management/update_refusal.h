// Why an update is refused, and what each refusal answers through CheckImage and SetImage, in one
// table (update_refusal.cpp).
#pragma once

#include "payload_authentication/payload_authentication.h"

enum class UpdateRefusal : UINT32 {
  None, // not refused
  // The call names no image of this device, or gives none.
  WrongImageIndex,
  NoImage,
  // The payload's layout.
  TruncatedHeader,
  BadCertificateLength,
  WrongImageSize,
  // Its authentication.
  WrongCertificateType,
  MalformedSignature,
  UntrustedSigner,
  DigestMismatch,
  BadSignature,
  // Its version, against the one in effect.
  CountTooLarge,
  Rollback,
  // SetImage only: the PD driver did not write the verified image.
  DeviceFailed,
};

struct RefusalOutcome {
  EFI_STATUS SetImageStatus;
  EFI_STATUS CheckImageStatus;
  UINT32 ImageUpdatable;    // what CheckImage answers
  UINT32 LastAttemptStatus; // what SetImage records
  // SetImage's AbortReason: a 1-byte format for UCS-2 output, with up to two 64-bit arguments
  // that the payload's evaluation gives with the refusal.
  const CHAR8 *Reason;
};

const RefusalOutcome &OutcomeOf(UpdateRefusal Refusal);

// The refusal for each of AuthenticatePayload's verdicts; None for Authentic.
UpdateRefusal RefusalOf(PayloadVerdict Verdict);
