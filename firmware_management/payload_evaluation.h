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
  // The controller of the image that the payload is for (its index less one), once the index
  // names an image of the device.
  UINTN Target;
  // Only for Refusal None: the authenticated image, inside the payload that was evaluated, and its
  // count.
  AuthenticatedPayload Payload;
  // The arguments of the refusal's reason text.
  UINT64 ReasonArguments[2];
};

// Evaluates a payload for the image at ImageIndex; reads nothing outside [Image, Image + Size).
void EvaluatePayload(UINT8 ImageIndex, const VOID *Image, UINTN ImageSize,
                     PayloadEvaluation *Result);

// Whether a payload of PayloadSize bytes is larger than any payload of this device can be: its
// authentication header, a certificate of at most PD_FMP_LARGEST_CERTIFICATE bytes and the image.
bool PayloadTooLarge(UINTN PayloadSize);

// The count at the start of a payload that was refused, for the record of the attempt only: 0
// when the payload is too short to hold one or the count is no 32-bit version.
UINT32 ClaimedVersion(const VOID *Image, UINTN ImageSize);
