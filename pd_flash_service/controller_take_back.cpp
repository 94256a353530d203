#include "pd_flash_service/controller_take_back.h"

#include "pd_controller_flash/boot_rule.h"

namespace {

bool SameRecord(const PD_FLASH_REGION_HEADER &Left, const PD_FLASH_REGION_HEADER &Right) {
  return __builtin_memcmp(&Left, &Right, sizeof(Left)) == 0;
}

// The low header back as Old: erased first (the trial's erase may not have finished), written,
// and verified; erased again when its region no longer matches it.
bool RestoreLowHeader(PdHostInterface &Host, const PD_FLASH_REGION_HEADER &Old) {
  if (EfiIsError(PdFlashErase(Host, PD_FLASH_LOW_HEADER_ADDRESS, 1)) ||
      EfiIsError(PdFlashWriteBytes(Host, PD_FLASH_LOW_HEADER_ADDRESS, &Old, sizeof(Old)))) {
    return false;
  }
  bool Valid = false;
  if (EfiIsError(PdFlashVerify(Host, PD_FLASH_LOW_HEADER_ADDRESS, Old.ImageSize, &Valid))) {
    return false;
  }
  if (!Valid) {
    PdFlashErase(Host, PD_FLASH_LOW_HEADER_ADDRESS, 1);
  }
  return Valid;
}

} // namespace

PdTakeBackResult PdTakeBackTrial(PdHostInterface &Host, UINT32 TrialRegion,
                                 const PD_FLASH_REGION_HEADER *Old) {
  const bool HeaderBack = TrialRegion == 1
                              ? Old != nullptr && RestoreLowHeader(Host, *Old)
                              : !EfiIsError(PdFlashErase(Host, PD_FLASH_LOW_HEADER_ADDRESS, 1));
  if (!HeaderBack || EfiIsError(PdResetController(Host))) {
    return PdTakeBackResult::Failed;
  }
  if (Old == nullptr) {
    return PdTakeBackResult::NoOldImage;
  }
  return PdAwaitApplication(Host, Old->Version) == PdBootOutcome::Answered
             ? PdTakeBackResult::OldAnswered
             : PdTakeBackResult::OldDidNotAnswer;
}

PdStartCheck PdCheckControllerAtStart(PdHostInterface &Host) {
  UINT32 Mode = 0;
  if (!EfiIsError(PdReadMode(Host, &Mode)) && Mode == PD_MODE_APP) {
    return PdStartCheck::Runs;
  }
  if (PdAwaitApplication(Host, PD_FLASH_VERSION_UNKNOWN) == PdBootOutcome::Answered) {
    return PdStartCheck::Runs;
  }
  UINT32 Flags = 0;
  if (EfiIsError(PdReadBootFlags(Host, &Flags))) {
    return PdStartCheck::Unreadable;
  }
  const UINT32 Running = PdBootFlagsRegion(Flags);
  if (Running == PD_BOOT_NO_REGION) {
    return PdStartCheck::NoApplication;
  }
  // The copy in the running header block describes the other region, if it is one.
  const UINT32 Other = 1 - Running;
  PD_FLASH_REGION_HEADER Copy;
  PD_FLASH_REGION_HEADER Checked;
  if (EfiIsError(PdFlashReadRecord(
          Host, PdFlashHeaderAddress(Running) + PD_FLASH_HEADER_COPY_OFFSET, &Copy))) {
    return PdStartCheck::Unreadable;
  }
  if (!PdFlashHeaderIntact(&Copy, Other, &Checked)) {
    return PdStartCheck::NoApplication;
  }
  if (Running == 0) {
    // The trial was of region 0: the high header must still be the one the copy keeps, and valid.
    PD_FLASH_REGION_HEADER High;
    bool Valid = false;
    if (EfiIsError(PdFlashReadRecord(Host, PD_FLASH_HIGH_HEADER_ADDRESS, &High)) ||
        EfiIsError(PdFlashVerify(Host, PD_FLASH_HIGH_HEADER_ADDRESS, Copy.ImageSize, &Valid))) {
      return PdStartCheck::Unreadable;
    }
    if (!Valid || !SameRecord(High, Copy)) {
      return PdStartCheck::NoApplication;
    }
  }
  return PdTakeBackTrial(Host, Running, &Copy) == PdTakeBackResult::OldAnswered
             ? PdStartCheck::TakenBack
             : PdStartCheck::TakeBackFailed;
}
