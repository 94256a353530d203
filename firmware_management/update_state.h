// What the driver keeps across resets, for each controller's image: the version of the PD firmware
// last applied through it, how the last update attempt ended, and the attempt whose image was
// handed to the PD driver while its end is not recorded yet. One record per image, each in a
// non-volatile variable of its own that only boot services can reach, so that the ESRT shows it
// after a reset and an operating system cannot rewrite it through the variable services at run
// time. The first controller's record keeps the variable of a driver that knew one controller.
#pragma once

#include "firmware_management/firmware_management_constants.h"
#include "uefi/firmware_management_protocol.h"
#include "uefi/runtime_services.h"

// 51AB5C4C-C26A-4032-93B9-E4ACA079A60D: the vendor GUID of the driver's variable.
EFI_GUID_CONSTANT PD_UPDATE_STATE_VARIABLE_GUID = {
    0x51AB5C4C, 0xC26A, 0x4032, {0x93, 0xB9, 0xE4, 0xAC, 0xA0, 0x79, 0xA6, 0x0D}};
inline constexpr CHAR16 PD_UPDATE_STATE_VARIABLE_NAME[] = u"PdFirmwareUpdateState";
inline constexpr CHAR16 PD_UPDATE_STATE2_VARIABLE_NAME[] = u"PdFirmwareUpdateState2";
// Non-volatile, boot services only: never runtime access.
inline constexpr UINT32 PD_UPDATE_STATE_VARIABLE_ATTRIBUTES =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// LastAttemptStatus of an attempt whose image was handed to the PD driver but whose end the
// driver did not see (a reset or a power cut came first), when the PD controller does not run its
// image: UEFI's unsuccessful. Not a code of the vendor range (0x1000 to 0x4000): operating
// systems' update tools read the ESRT's status as one of UEFI's own, and fwupd takes a vendor
// code for no result at all, which would leave an interrupted update reported as pending.
inline constexpr UINT32 PD_LAST_ATTEMPT_STATUS_INTERRUPTED = LAST_ATTEMPT_STATUS_ERROR_UNSUCCESSFUL;

inline constexpr UINT32 PD_UPDATE_STATE_SIGNATURE = 0x53554450; // "PDUS", little-endian
inline constexpr UINT32 PD_UPDATE_STATE_REVISION = 3;
// The records of earlier releases: revision 1, the first 24 bytes alone, without a pending
// attempt; revision 2, the first 36 bytes, whose pending attempt's count is LastAttemptVersion and
// which owes no capsule result. Both are read as records of today's revision and written as one
// at the next write.
inline constexpr UINT32 PD_UPDATE_STATE_REVISION_1 = 1;
inline constexpr UINTN PD_UPDATE_STATE_REVISION_1_SIZE = 24;
inline constexpr UINT32 PD_UPDATE_STATE_REVISION_2 = 2;
inline constexpr UINTN PD_UPDATE_STATE_REVISION_2_SIZE = 36;

// The capsule result that an attempt handed to the PD driver still owes, until a start sees that
// the firmware recorded one after it was handed over, or records one itself.
inline constexpr UINT32 PD_RESULT_NONE = 0;
inline constexpr UINT32 PD_RESULT_UNSETTLED = 1; // the attempt is pending: its end is not known
inline constexpr UINT32 PD_RESULT_SUCCEEDED = 2;
inline constexpr UINT32 PD_RESULT_FAILED = 3;
// ResultsBefore when no capsule result was recorded yet (CapsuleLast absent).
inline constexpr UINT32 PD_NO_CAPSULE_RESULT = 0x10000;

// The variable's contents, little-endian. A record of another size, signature or revision, with
// an Applied or a Pending other than 0 or 1, or with a version or an image without them, is not
// trusted: the driver then acts as one that never updated, as it does without a variable.
typedef struct PD_UPDATE_STATE {
  UINT32 Signature;
  UINT32 Revision;
  UINT32 Applied;        // 1 once a capsule was applied through this driver, else 0
  UINT32 AppliedVersion; // that capsule's count; 0 while Applied is 0
  UINT32 LastAttemptVersion;
  UINT32 LastAttemptStatus; // a LAST_ATTEMPT_STATUS_ value, or PD_LAST_ATTEMPT_STATUS_INTERRUPTED
  // 1 from just before an image is handed to the PD driver until its end is known, else 0: the
  // controller runs the image (told by its size, CRC-32 (IEEE 802.3) and the attempt's count as
  // its version, as the flash service reports them) or it does not. Whatever is recorded in the
  // meantime (a refused capsule) leaves it pending. All four 0 otherwise.
  UINT32 Pending;
  UINT32 PendingImageSize;
  UINT32 PendingImageCrc32;
  UINT32 PendingVersion;
  // A PD_RESULT_ value: the capsule result that the attempt last handed over may still lack.
  UINT32 ResultOwed;
  // The index of the latest capsule result (CapsuleLast) when that attempt was stored, or
  // PD_NO_CAPSULE_RESULT: a later index says that the firmware recorded the attempt's result.
  UINT32 ResultsBefore;
} PD_UPDATE_STATE;
LAYOUT_ASSERT(sizeof(PD_UPDATE_STATE) == 48);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, Signature) == 0);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, Revision) == 4);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, Applied) == 8);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, AppliedVersion) == 12);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, LastAttemptVersion) == 16);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, LastAttemptStatus) == 20);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, Pending) == 24);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, PendingImageSize) == 28);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, PendingImageCrc32) == 32);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, PendingVersion) == 36);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, ResultOwed) == 40);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, ResultsBefore) == 44);
LAYOUT_ASSERT(PD_UPDATE_STATE_REVISION_1_SIZE == __builtin_offsetof(PD_UPDATE_STATE, Pending));
LAYOUT_ASSERT(PD_UPDATE_STATE_REVISION_2_SIZE ==
              __builtin_offsetof(PD_UPDATE_STATE, PendingVersion));

// The variable of controller Target's record (0: the first controller's image).
const CHAR16 *UpdateStateVariableName(UINTN Target);

// The state in effect of each controller's image, read from its variable: the first at entry, the
// second once the flash service shows that controller.
extern PD_UPDATE_STATE FmpUpdateStates[PD_FMP_MOST_IMAGES];
// EFI_SUCCESS, or the failure of that variable's read other than EFI_NOT_FOUND: the stored record,
// if any, is unknown, so the driver writes nothing to the variable and takes no update of that
// image for the rest of the boot.
extern EFI_STATUS FmpUpdateStateReadStatus[PD_FMP_MOST_IMAGES];

// Reads controller Target's variable into its state, or starts from the state of a driver that
// never updated. A variable of ours that holds no trusted record (its attributes included) is
// deleted, so that the first write creates it again with the driver's own attributes.
void LoadUpdateState(UINTN Target);

// Writes controller Target's state to its variable, unless the record could not be read. Returns
// the status of SetVariable.
EFI_STATUS WriteUpdateState(UINTN Target);
