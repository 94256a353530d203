// SetImage's AbortReason: the refusal's text, formatted by the driver's engine into pool memory
// that the caller frees.
#pragma once

#include "firmware_management/update_refusal.h"

// The text of Outcome's reason with its arguments, in UCS-2, allocated with AllocatePool
// (EfiBootServicesData) to its exact length; NULL when no pool memory is left.
CHAR16 *AbortReasonText(const RefusalOutcome &Outcome, const UINT64 *Arguments);
