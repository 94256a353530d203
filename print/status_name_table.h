// Names of the UEFI status values: success, the five warnings and the error codes 1 to 33.
#pragma once

#include "uefi/base_types.h"

#define STATUS_NAME_COUNT 39

// Entry 0 to 5: the status values 0 to 5; entry 6 to 38: the error values whose low 63 bits are
// 1 to 33 (entry = error code + 5).
const CHAR8 *StatusName(UINTN Entry);
