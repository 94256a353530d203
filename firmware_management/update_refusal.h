// Why an update is refused, and what each refusal answers through CheckImage and SetImage, in one
// table (update_refusal.cpp).
#pragma once

#include "payload_authentication/payload_authentication.h"

enum class UpdateRefusal : UINT32 {
  None, // not refused
  // SetImage only, not recorded: a SetImage entered while one runs (from its Progress callback).
  Busy,
  // The call names no image of this device (not recorded either), which has two images or one.
  WrongImageIndexOfTwo,
  WrongImageIndex,
  // The call gives no payload.
  NoImage,
  // SetImage only: no pool memory for the copy of the payload that is checked and written.
  NoMemory,
  // The payload's layout.
  TruncatedHeader,
  BadCertificateLength,
  WrongImageSize,
  // Larger than any payload of this device: refused before any memory is taken for it.
  PayloadTooLarge,
  // Its authentication.
  WrongCertificateType,
  MalformedSignature,
  UntrustedSigner,
  DigestMismatch,
  BadSignature,
  // Its version, against the floor.
  CountTooLarge,
  Rollback,
  // The update state could not be read at entry: no update until it can.
  StateUnreadable,
  // SetImage only, before the image reaches the flash: the attempt could not be stored, or the
  // flash service did not take the image's version.
  StateNotStored,
  VersionNotSet,
  // SetImage only: the PD driver did not write the verified image.
  DeviceFailed,
};

struct RefusalOutcome {
  EFI_STATUS SetImageStatus;
  EFI_STATUS CheckImageStatus;
  UINT32 ImageUpdatable;    // what CheckImage answers
  UINT32 LastAttemptStatus; // what SetImage records
  // SetImage's AbortReason after "TI PD: ": a 1-byte format for UCS-2 output, with up to two
  // 64-bit arguments that the payload's evaluation, or SetImage, gives with the refusal.
  const CHAR8 *Reason;
};

RefusalOutcome OutcomeOf(UpdateRefusal Refusal);

// CheckImage's status and ImageUpdatable alone, without the rest of the outcome.
EFI_STATUS CheckImageAnswer(UpdateRefusal Refusal, UINT32 *ImageUpdatable);

// The refusal for each of AuthenticatePayload's verdicts; None for Authentic.
UpdateRefusal RefusalOf(PayloadVerdict Verdict);
