// The checks that CheckImage and SetImage share: the image index, the payload's authentication,
// and the version rules.
#pragma once

#include "firmware_management/update_refusal.h"

struct PayloadEvaluation {
  UpdateRefusal Refusal;
  // The version that the payload claims, which SetImage records as the attempt's: its count when
  // the payload is long enough to hold one and the count is a 32-bit version, else 0. For an
  // authentic payload it is the authenticated count.
  UINT32 AttemptVersion;
  // Only for Refusal None: the authenticated image, inside the caller's payload, and its count.
  AuthenticatedPayload Payload;
  // The arguments of the refusal's reason text.
  UINT64 ReasonArguments[2];
};

// Evaluates a payload for the image at ImageIndex; reads nothing outside [Image, Image + Size).
void EvaluatePayload(UINT8 ImageIndex, const VOID *Image, UINTN ImageSize,
                     PayloadEvaluation *Result);
