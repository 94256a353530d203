// What the driver keeps across resets: the version of the PD firmware last applied through it, how
// the last update attempt ended, and the attempt whose image was handed to the PD driver while its
// end is not recorded yet. One record in one non-volatile variable that only boot services can
// reach, so that the ESRT shows it after a reset and an operating system cannot rewrite it through
// the variable services at run time.
#pragma once

#include "uefi/firmware_management_protocol.h"
#include "uefi/runtime_services.h"

// 51AB5C4C-C26A-4032-93B9-E4ACA079A60D: the vendor GUID of the driver's variable.
EFI_GUID_CONSTANT PD_UPDATE_STATE_VARIABLE_GUID = {
    0x51AB5C4C, 0xC26A, 0x4032, {0x93, 0xB9, 0xE4, 0xAC, 0xA0, 0x79, 0xA6, 0x0D}};
inline constexpr CHAR16 PD_UPDATE_STATE_VARIABLE_NAME[] = u"PdFirmwareUpdateState";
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
inline constexpr UINT32 PD_UPDATE_STATE_REVISION = 2;
// The record of the driver's first release: the first 24 bytes alone, without a pending attempt.
// It is read as a record of today's revision with none, and written as one at the next write.
inline constexpr UINT32 PD_UPDATE_STATE_REVISION_1 = 1;
inline constexpr UINTN PD_UPDATE_STATE_REVISION_1_SIZE = 24;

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
  // From revision 2: 1 from just before an image is handed to the PD driver until the attempt's
  // end is recorded, else 0. While it is 1, LastAttemptVersion is the attempt's count (the
  // version the flash records with the image) and LastAttemptStatus is
  // PD_LAST_ATTEMPT_STATUS_INTERRUPTED, and the image is told by its size and CRC-32 (IEEE 802.3),
  // as the flash service reports those of the image the controller runs. All three 0 otherwise.
  UINT32 Pending;
  UINT32 PendingImageSize;
  UINT32 PendingImageCrc32;
} PD_UPDATE_STATE;
LAYOUT_ASSERT(sizeof(PD_UPDATE_STATE) == 36);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, Signature) == 0);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, Revision) == 4);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, Applied) == 8);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, AppliedVersion) == 12);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, LastAttemptVersion) == 16);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, LastAttemptStatus) == 20);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, Pending) == 24);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, PendingImageSize) == 28);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, PendingImageCrc32) == 32);
LAYOUT_ASSERT(PD_UPDATE_STATE_REVISION_1_SIZE == __builtin_offsetof(PD_UPDATE_STATE, Pending));

// The state in effect, read from the variable at entry.
extern PD_UPDATE_STATE FmpUpdateState;
// EFI_SUCCESS, or the failure of the variable's read at entry other than EFI_NOT_FOUND: the
// stored record, if any, is unknown, so the driver writes nothing to the variable and takes no
// update for the rest of the boot.
extern EFI_STATUS FmpUpdateStateReadStatus;

// Reads the variable into FmpUpdateState, or starts from the state of a driver that never
// updated. A variable of ours that holds no trusted record (its attributes included) is deleted,
// so that the first write creates it again with the driver's own attributes.
void LoadUpdateState();

// Settles a pending attempt at the start of the device's service by what the controller runs:
// its image (size, CRC-32 and the attempt's count as its version) means the attempt succeeded,
// anything else that it failed, interrupted; the settled record is written. When the flash
// service reports nothing, the image may run or not: its count becomes the floor, the attempt
// stays interrupted, and the stored record keeps it for a start that can tell.
void ReconcilePendingAttempt();

// The version in effect and the floor, the lowest count accepted. The version is what the
// controller runs when the flash service reports it with a version, else the recorded one: the
// count of the capsule last applied, or before any, the PD driver's numbers. The floor is the
// recorded version, or the running one when that is higher.
struct VersionsInEffect {
  UINT32 Version;
  UINT32 Lowest;
};
VersionsInEffect CurrentVersions();

// Stores the attempt of Version on an image of ImageSize bytes and ImageCrc32 before the image is
// handed to the PD driver. Returns the status of SetVariable; a failure leaves it unrecorded.
EFI_STATUS RecordPendingAttempt(UINT32 Version, UINT32 ImageSize, UINT32 ImageCrc32);
// Records the end of an attempt, with Status, or of an applied capsule, and writes the variable.
// Return the status of SetVariable.
EFI_STATUS RecordAttempt(UINT32 AttemptVersion, UINT32 Status);
EFI_STATUS RecordApplied(UINT32 Version);
