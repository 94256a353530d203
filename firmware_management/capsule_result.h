// The capsule result of an attempt that a reset or a power cut ended. Firmware records what became
// of each capsule it processes in the capsule result variables (Capsule####, named by
// CapsuleLast), which an operating system's update tool reads after the reboot; a capsule whose
// processing was cut off before the firmware recorded it never got its record, and without one an
// update tool keeps waiting for a result. The driver records it when it settles such an attempt.
#pragma once

#include "uefi/base_types.h"

// The index of the latest capsule result, as CapsuleLast names it (0 to 0xFFFF), or
// PD_NO_CAPSULE_RESULT when there is none or it cannot be read.
UINT32 LatestCapsuleResultIndex();

// Whether Capsule#### of Index is the result of an FMP capsule for controller Target's image (or
// of an FMP capsule that names no image) whose status says otherwise than Succeeded. False when
// the result is another's or cannot be read.
bool CapsuleResultContradicts(UINT32 Index, UINTN Target, bool Succeeded);

// Writes the next Capsule#### (after CapsuleLast, wrapping past CapsuleMax; Capsule0000 when
// there is none yet) for the FMP capsule of controller Target's image (its index and image type),
// with Status, then CapsuleLast. Failures are left alone: the ESRT still tells the attempt's end.
void RecordCapsuleResult(UINTN Target, EFI_STATUS Status);
