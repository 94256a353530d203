// An update attempt of one controller's image from its start to its known end. SetImage stores the
// attempt before the image reaches the PD driver and ends it by what the controller runs; a start
// after a reset or a power cut ends what was left pending the same way, for each image, and gives
// the attempt's capsule the result that the firmware had no chance to record. Nothing here decides
// by what a write answered alone: the controller's own report of what it runs settles every
// attempt. Target is the controller, 0 or 1, and the image's index less one.
#pragma once

#include "uefi/base_types.h"

// What the controller shows of the pending attempt's image.
enum class PendingImage : UINT8 {
  Runs,    // it runs the image, with the attempt's count as its version
  NotRuns, // it runs another image, or none
  Unknown, // the flash service reports nothing, or cannot read the flash
};
PendingImage ObservePendingImage(UINTN Target);

// Stores the attempt of Version on an image of ImageSize bytes and ImageCrc32 before the image is
// handed to the PD driver, with the index of the latest capsule result at this moment. Returns the
// status of SetVariable; a failure leaves it unrecorded.
EFI_STATUS RecordPendingAttempt(UINTN Target, UINT32 Version, UINT32 ImageSize, UINT32 ImageCrc32);

// Ends the pending attempt by what the controller showed (Runs or NotRuns), in memory: the last
// attempt, the applied version when it runs, the capsule result it owes. Written by the caller.
void EndPendingAttempt(UINTN Target, PendingImage Shown);

// Records a refused attempt (the image never reached the PD driver) and writes the record. An
// attempt still pending stays pending. Returns the status of SetVariable.
EFI_STATUS RecordAttempt(UINTN Target, UINT32 AttemptVersion, UINT32 Status);

// At the start of the device's service, for each image in turn: ends a pending attempt by what the
// controller runs (an attempt whose end is still unknown stays pending, its count the floor), then
// gives an ended attempt's capsule its result when the firmware recorded none after it, the image's
// own index in it. Writes what changed.
void SettleAttempts();
