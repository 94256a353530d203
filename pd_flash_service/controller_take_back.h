// Taking a new image back: while the controller tries a new image, the old region's bytes are
// still whole, and only a header decides which region boots. When the new image does not answer,
// the old header comes back and the controller boots the old image again:
//  - the new image in region 1 (the old one in region 0, whose header was erased so that region 1
//    boots): the low header is written back as it was, and verified;
//  - the new image in region 0 (the old one in region 1, or none): the low header is erased; the
//    high header was never touched.
//
// A new header block keeps a copy of the header record that it replaced, after its own record
// (ours), so that a trial cut short by a power loss can be taken back at the next start too.
#pragma once

#include "pd_flash_service/controller_commands.h"

// Where a header block keeps the copy of the record that it replaced (ours): right after its own.
inline constexpr UINT32 PD_FLASH_HEADER_COPY_OFFSET = sizeof(PD_FLASH_REGION_HEADER);
// The bytes of a header block that the service writes: its record and the copy.
inline constexpr UINT32 PD_FLASH_HEADER_WRITTEN_BYTES = 2 * sizeof(PD_FLASH_REGION_HEADER);

enum class PdTakeBackResult : UINT8 {
  OldAnswered,     // the old image runs and answered with its version
  NoOldImage,      // the controller ran no image before: the new one was erased, nothing runs
  OldDidNotAnswer, // the old header is back, but the old image did not answer in time
  Failed,          // the old header could not be put back (the bus, or the flash)
};

// Takes back the trial of a new image in TrialRegion; Old is the record of the image that ran
// before it (in the other region), nullptr when none ran. Resets the controller and waits for the
// old image's answer.
PdTakeBackResult PdTakeBackTrial(PdHostInterface &Host, UINT32 TrialRegion,
                                 const PD_FLASH_REGION_HEADER *Old);

enum class PdStartCheck : UINT8 {
  Runs,          // "APP "
  NoApplication, // not "APP ", and nothing to take back
  Unreadable,    // not "APP ", and the boot flags or the header block could not be read
  TakenBack,     // not "APP ": the copy's image runs again and answered
  TakeBackFailed // not "APP ": the copy's image was tried and did not come back
};

// At the service's start: a controller that does not reach "APP " while the header block of its
// running region carries the record that it replaced gets that record's image back.
PdStartCheck PdCheckControllerAtStart(PdHostInterface &Host);
