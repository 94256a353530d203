// What the driver keeps across resets: the version of the PD firmware last applied through it and
// how the last update attempt ended. One record in one non-volatile variable that only boot
// services can reach, so that the ESRT shows it after a reset and an operating system cannot
// rewrite it through the variable services at run time.
#pragma once

#include "uefi/runtime_services.h"

// 51AB5C4C-C26A-4032-93B9-E4ACA079A60D: the vendor GUID of the driver's variable.
EFI_GUID_CONSTANT PD_UPDATE_STATE_VARIABLE_GUID = {
    0x51AB5C4C, 0xC26A, 0x4032, {0x93, 0xB9, 0xE4, 0xAC, 0xA0, 0x79, 0xA6, 0x0D}};
inline constexpr CHAR16 PD_UPDATE_STATE_VARIABLE_NAME[] = u"PdFirmwareUpdateState";
// Non-volatile, boot services only: never runtime access.
inline constexpr UINT32 PD_UPDATE_STATE_VARIABLE_ATTRIBUTES =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

inline constexpr UINT32 PD_UPDATE_STATE_SIGNATURE = 0x53554450; // "PDUS", little-endian
inline constexpr UINT32 PD_UPDATE_STATE_REVISION = 1;

// The variable's contents, little-endian. A record of another size, signature or revision, or
// with an Applied other than 0 or 1, is not trusted: the driver then acts as one that never
// updated.
typedef struct PD_UPDATE_STATE {
  UINT32 Signature;
  UINT32 Revision;
  UINT32 Applied;        // 1 once a capsule was applied through this driver, else 0
  UINT32 AppliedVersion; // that capsule's count; 0 while Applied is 0
  UINT32 LastAttemptVersion;
  UINT32 LastAttemptStatus; // a LAST_ATTEMPT_STATUS_ value
} PD_UPDATE_STATE;
LAYOUT_ASSERT(sizeof(PD_UPDATE_STATE) == 24);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, Signature) == 0);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, Revision) == 4);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, Applied) == 8);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, AppliedVersion) == 12);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, LastAttemptVersion) == 16);
LAYOUT_ASSERT(__builtin_offsetof(PD_UPDATE_STATE, LastAttemptStatus) == 20);

// The state in effect, read from the variable at entry.
extern PD_UPDATE_STATE FmpUpdateState;

// Reads the variable into FmpUpdateState, or starts from the state of a driver that never
// updated. A variable of ours that holds no trusted record (its attributes included) is deleted,
// so that the first write creates it again with the driver's own attributes.
void LoadUpdateState();

// The version in effect: the count of the capsule last applied, or before any, the PD driver's.
UINT32 CurrentVersion();

// Record an attempt that ended with Status, and an applied capsule, and write the variable.
// Return the status of SetVariable.
EFI_STATUS RecordAttempt(UINT32 AttemptVersion, UINT32 Status);
EFI_STATUS RecordApplied(UINT32 Version);
