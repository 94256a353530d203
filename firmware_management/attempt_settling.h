// An update attempt from its start to its known end. SetImage stores the attempt before the image
// reaches the PD driver and ends it by what the controller runs; a start after a reset or a power
// cut ends what was left pending the same way, and gives the attempt's capsule the result that the
// firmware had no chance to record. Nothing here decides by what a write answered alone: the
// controller's own report of what it runs settles every attempt.
#pragma once

#include "uefi/base_types.h"

// What the controller shows of the pending attempt's image.
enum class PendingImage : UINT8 {
  Runs,    // it runs the image, with the attempt's count as its version
  NotRuns, // it runs another image, or none
  Unknown, // the flash service reports nothing, or cannot read the flash
};
PendingImage ObservePendingImage();

// Stores the attempt of Version on an image of ImageSize bytes and ImageCrc32 before the image is
// handed to the PD driver, with the index of the latest capsule result at this moment. Returns the
// status of SetVariable; a failure leaves it unrecorded.
EFI_STATUS RecordPendingAttempt(UINT32 Version, UINT32 ImageSize, UINT32 ImageCrc32);

// Ends the pending attempt by what the controller showed (Runs or NotRuns), in memory: the last
// attempt, the applied version when it runs, the capsule result it owes. Written by the caller.
void EndPendingAttempt(PendingImage Shown);

// Records a refused attempt (the image never reached the PD driver) and writes the record. An
// attempt still pending stays pending. Returns the status of SetVariable.
EFI_STATUS RecordAttempt(UINT32 AttemptVersion, UINT32 Status);

// At the start of the device's service: ends a pending attempt by what the controller runs (an
// attempt whose end is still unknown stays pending, its count the floor), then gives an ended
// attempt's capsule its result when the firmware recorded none after it. Writes what changed.
void SettleAttempt();
