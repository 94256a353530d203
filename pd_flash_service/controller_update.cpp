#include "pd_flash_service/controller_update.h"

#include "pd_controller_flash/boot_rule.h"
#include "pd_controller_flash/region_programming.h"

namespace {

// What runs before the update: the region R that the flags name and its record, checked.
struct RunningBefore {
  UINT32 Region; // R, or PD_BOOT_NO_REGION on a blank controller
  PD_FLASH_REGION_HEADER Record;
};

PdUpdateOutcome Outcome(PdUpdateResult Result, UINT32 Region, EFI_STATUS Status) {
  return {Result, Region, Status, PdBootOutcome::NoApplication};
}

// Step 1: the running region, told the same way by the flags, its header and FLvy. False, with
// the outcome in *Refusal, when nothing may be written.
bool ReadRunning(PdHostInterface &Host, RunningBefore *Running, PdUpdateOutcome *Refusal) {
  UINT32 Mode = 0;
  UINT32 Flags = 0;
  EFI_STATUS Status = PdReadMode(Host, &Mode);
  if (!EfiIsError(Status)) {
    Status = PdReadBootFlags(Host, &Flags);
  }
  if (EfiIsError(Status)) {
    *Refusal = Outcome(PdUpdateResult::Unreadable, PD_FLASH_NO_REGION, Status);
    return false;
  }
  Running->Region = PdBootFlagsRegion(Flags);
  if (Running->Region == PD_BOOT_NO_REGION) {
    // A controller that runs its application from no region answers two ways.
    *Refusal = Outcome(PdUpdateResult::AnswersTwoWays, PD_FLASH_NO_REGION, EFI_SUCCESS);
    return Mode != PD_MODE_APP;
  }
  const UINT32 Header = PdFlashHeaderAddress(Running->Region);
  PD_FLASH_REGION_HEADER Record;
  bool Valid = false;
  Status = PdFlashReadRecord(Host, Header, &Record);
  if (!EfiIsError(Status)) {
    Status = PdFlashVerify(Host, Header, Record.ImageSize, &Valid);
  }
  if (EfiIsError(Status)) {
    *Refusal = Outcome(PdUpdateResult::Unreadable, PD_FLASH_NO_REGION, Status);
    return false;
  }
  *Refusal = Outcome(PdUpdateResult::AnswersTwoWays, PD_FLASH_NO_REGION, EFI_SUCCESS);
  return PdFlashHeaderIntact(&Record, Running->Region, &Running->Record) && Valid;
}

// Step 2 up to FLvy: T's header and sectors erased, the image, T's header block.
EFI_STATUS WriteTarget(PdHostInterface &Host, UINT32 Target, const VOID *Image, UINT32 ImageSize,
                       UINT32 Version, const RunningBefore &Running, PdFlashScratch &Scratch) {
  const UINT32 Header = PdFlashHeaderAddress(Target);
  const UINT32 Sectors = (ImageSize + PD_FLASH_SECTOR_BYTES - 1) / PD_FLASH_SECTOR_BYTES;
  EFI_STATUS Status = PdFlashErase(Host, Header, 1);
  if (!EfiIsError(Status)) {
    Status = PdFlashErase(Host, PdFlashRegionPointer(Target), Sectors);
  }
  if (!EfiIsError(Status)) {
    Status = PdFlashWriteBytes(Host, PdFlashRegionPointer(Target), Image, ImageSize);
  }
  if (EfiIsError(Status)) {
    return Status;
  }
  const bool Blank = Running.Region == PD_BOOT_NO_REGION;
  const UINT32 Sequence = Blank ? 1U : Running.Record.Sequence + 1U;
  BuildPdFlashHeaderBlock(Target, Image, ImageSize, Version, Sequence, Scratch.Bytes);
  if (!Blank) {
    __builtin_memcpy(Scratch.Bytes + PD_FLASH_HEADER_COPY_OFFSET, &Running.Record,
                     sizeof(Running.Record));
  }
  return PdFlashWriteBytes(Host, Header, Scratch.Bytes,
                           Blank ? sizeof(PD_FLASH_REGION_HEADER) : PD_FLASH_HEADER_WRITTEN_BYTES);
}

// Step 3 up to GAID: the boot rule now picks T.
EFI_STATUS SwitchTo(PdHostInterface &Host, UINT32 Target) {
  if (Target == 1) {
    const EFI_STATUS Status = PdFlashErase(Host, PD_FLASH_LOW_HEADER_ADDRESS, 1);
    if (EfiIsError(Status)) {
      return Status;
    }
  }
  return PdResetController(Host);
}

PdUpdateResult TakeBackResult(PdTakeBackResult Result) {
  switch (Result) {
  case PdTakeBackResult::OldAnswered:
    return PdUpdateResult::TakenBack;
  case PdTakeBackResult::NoOldImage:
    return PdUpdateResult::NothingRuns;
  case PdTakeBackResult::OldDidNotAnswer:
  case PdTakeBackResult::Failed:
    break;
  }
  return PdUpdateResult::TakeBackFailed;
}

} // namespace

PdUpdateOutcome PdUpdateController(PdHostInterface &Host, const VOID *Image, UINT32 ImageSize,
                                   UINT32 Version, PdFlashScratch &Scratch) {
  if (Image == nullptr || ImageSize == 0 || ImageSize > PD_FLASH_REGION_SIZE) {
    return Outcome(PdUpdateResult::ImageRefused, PD_FLASH_NO_REGION, EFI_SUCCESS);
  }
  RunningBefore Running{};
  PdUpdateOutcome Refusal{};
  if (!ReadRunning(Host, &Running, &Refusal)) {
    return Refusal;
  }
  const UINT32 Target = Running.Region == 0 ? 1U : 0U;
  UINT32 Address = 0;
  EFI_STATUS Status = PdFlashRegionAddress(Host, Target, &Address);
  if (EfiIsError(Status)) {
    return Outcome(PdUpdateResult::Unreadable, Target, Status);
  }
  if (Address != PdFlashRegionPointer(Target)) {
    return Outcome(PdUpdateResult::RegionAddressWrong, Target, EFI_SUCCESS);
  }

  Status = WriteTarget(Host, Target, Image, ImageSize, Version, Running, Scratch);
  bool Valid = false;
  if (!EfiIsError(Status)) {
    Status = PdFlashVerify(Host, PdFlashHeaderAddress(Target), ImageSize, &Valid);
  }
  if (EfiIsError(Status) || !Valid) {
    // T must not describe bytes that it does not hold: T's header goes again.
    PdFlashErase(Host, PdFlashHeaderAddress(Target), 1);
    return Outcome(EfiIsError(Status) ? PdUpdateResult::WriteFailed : PdUpdateResult::VerifyFailed,
                   Target, Status);
  }

  PdUpdateOutcome Result = Outcome(PdUpdateResult::Updated, Target, SwitchTo(Host, Target));
  if (!EfiIsError(Result.Status)) {
    Result.Trial = PdAwaitApplication(Host, Version);
    if (Result.Trial == PdBootOutcome::Answered) {
      return Result;
    }
  }
  const bool RanBefore = Running.Region != PD_BOOT_NO_REGION;
  Result.Result =
      TakeBackResult(PdTakeBackTrial(Host, Target, RanBefore ? &Running.Record : nullptr));
  return Result;
}
