// Programming a new application image the way the controller's boot rule stays safe through a
// power loss at any moment: the image goes into the region that does not run, and the headers
// switch only once that region reads back whole.
//
// Running region 0 (the new image goes to region 1):
//   1. erase the high header (region 1 runs nothing now; region 0 still boots)
//   2. program region 1, block by block
//   3. read region 1 back and compare it with the image
//   4. write the high header: both regions are valid, the rule still boots region 0 (old)
//   5. erase the low header: region 0 is invalid, the rule boots region 1 (new)
// Running region 1, or a blank flash (the new image goes to region 0):
//   1. erase the low header (region 0 was not valid: it was not running)
//   2. program region 0, block by block
//   3. read region 0 back and compare it with the image
//   4. write the low header: region 0 is valid and boots (new)
// Until the last header write has reached the flash, the rule boots the old image (or, on a blank
// flash, none); after it, the new one. The running region is never written; a header write that
// is cut short leaves a header whose CRC-32 fails, which the rule takes as invalid: the same
// answer as before that write.
#pragma once

#include "pd_controller_flash/boot_rule.h"

// The steps of a programming, in the order in which they are reached.
enum class PdFlashStep : UINT8 {
  TargetHeaderErased,  // step 1
  RegionBlockWritten,  // step 2, once per block (Index: the block of the region, from 0)
  RegionReadBack,      // step 3
  TargetHeaderWritten, // step 4
  RunningHeaderErased, // step 5 (only when region 0 ran)
};

// Told of every step as soon as it is done (a write has reached the flash): the platform shows
// its progress, and its power-cut test setting ends the machine at a chosen step.
struct PdFlashProgress {
  VOID *Context;
  void (*StepDone)(VOID *Context, PdFlashStep Step, UINT32 Region, UINT32 Index);
};

enum class PdFlashWriteResult : UINT8 {
  Written,          // the controller now boots the new image
  ImageRefused,     // empty, or larger than a region: nothing written
  DeviceError,      // a block could not be read or written
  ReadBackMismatch, // the programmed region does not read back as the image: no switch
};

// Writes ImageSize bytes at Image as the controller's next image, with Version in its header.
// Sequence: one more than the running image's (1 on a blank flash).
PdFlashWriteResult ProgramPdFlashImage(const PdFlashDevice &Device, PdFlashScratch &Scratch,
                                       const VOID *Image, UINT32 ImageSize, UINT32 Version,
                                       const PdFlashProgress *Progress);

// The header block that describes Image in Region: the header record, the rest erased.
void BuildPdFlashHeaderBlock(UINT32 Region, const VOID *Image, UINT32 ImageSize, UINT32 Version,
                             UINT32 Sequence, VOID *Block);
