// SetImage's AbortReason: the refusal's text, formatted by the driver's engine into pool memory
// that the caller frees.
#pragma once

#include "firmware_management/update_refusal.h"

// "TI PD: " and the text of Reason, a refusal's format, with its arguments, in UCS-2, allocated
// with AllocatePool (EfiBootServicesData) to its exact length; NULL when no pool memory is left.
CHAR16 *AbortReasonText(const CHAR8 *Reason, const UINT64 *Arguments);
