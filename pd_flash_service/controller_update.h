// The update of one controller over its host interface, one region at a time
// (pd_controller_flash/region_programming.h), with a trial of the new image:
//  1. MODE and the boot flags name the running region R; R's header record (FLrd) must be intact
//     and FLvy must find R valid, or nothing is written. The new image goes to the other region
//     T (region 0 on a blank controller).
//  2. FLrr(T) must answer the layout's address; T's header and T's sectors are erased, the image
//     written (FLad, FLwd...), then T's header block: the new record, sequence one more than R's
//     (1 on a blank controller), and a copy of R's record after it (controller_take_back.h).
//     FLvy(T) must succeed, or T's header is erased again: the old image still runs.
//  3. T is 1: the low header is erased, so that region 1 boots. GAID; the new image must answer
//     "APP " with its version within the boot's bound.
//  4. Otherwise it is taken back (controller_take_back.h): the old image runs again, and the
//     update failed. Only once the new image has answered is the old region given up.
#pragma once

#include "pd_controller_flash/flash_device.h"
#include "pd_flash_service/controller_take_back.h"

enum class PdUpdateResult : UINT8 {
  Updated,            // the new image runs and answered with its version
  ImageRefused,       // no image, or larger than a region: nothing written
  Unreadable,         // MODE, the boot flags or R's header could not be read: nothing written
  AnswersTwoWays,     // the flags name R, but R's header or FLvy disagree: nothing written
  RegionAddressWrong, // FLrr(T) is not the layout's address: nothing written
  WriteFailed,        // a command failed while T was written: T's header erased, the old runs
  VerifyFailed,       // FLvy(T) failed: T's header erased, the old image runs
  TakenBack,          // the new image did not answer: the old image runs again
  NothingRuns,        // the new image did not answer on a blank controller: erased again
  TakeBackFailed,     // the new image did not answer, and the old did not come back
};

struct PdUpdateOutcome {
  PdUpdateResult Result;
  UINT32 Region;       // T, once known
  EFI_STATUS Status;   // of the command that failed, when one did
  PdBootOutcome Trial; // the new image's answer, once it was tried
};

// Updates the controller behind Host with ImageSize bytes at Image, recorded with Version.
// Scratch is working memory for the header block.
PdUpdateOutcome PdUpdateController(PdHostInterface &Host, const VOID *Image, UINT32 ImageSize,
                                   UINT32 Version, PdFlashScratch &Scratch);
