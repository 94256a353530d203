#include "pd_flash_service/controllers_flash_service.h"

#include "firmware_console/console.h"
#include "pd_flash_service/controller_report.h"
#include "pd_flash_service/controller_update.h"

namespace {

struct Controller {
  const EFI_I2C_IO_PROTOCOL *Io; // nullptr: the platform has no controller at this Target
  UINT32 NextImageVersion;
};

Controller Controllers[PD_CONTROLLER_COUNT];
EFI_STALL Stall;
// One flash block of working memory: the header block that an update builds.
PdFlashScratch Scratch;

bool Present(UINTN Target) {
  return Target < PD_CONTROLLER_COUNT && Controllers[Target].Io != nullptr;
}

PdHostInterface HostOf(UINTN Target) {
  return PdHostInterfaceOver(Controllers[Target].Io, Stall);
}

const CHAR16 *TrialText(const PdUpdateOutcome &Outcome) {
  if (EfiIsError(Outcome.Status)) {
    return u"the switch failed on the bus";
  }
  return Outcome.Trial == PdBootOutcome::WrongVersion ? u"it reports another version"
                                                      : u"no \"APP \" mode in time";
}

void ReportUpdate(UINTN Target, const PdUpdateOutcome &Outcome) {
  const CHAR16 *Prefix = u"PD flash: controller";
  switch (Outcome.Result) {
  case PdUpdateResult::Updated:
    Report(u"%s %lu: region %u runs the new image\n", Prefix, Target, Outcome.Region);
    return;
  case PdUpdateResult::ImageRefused:
    Report(u"%s %lu: no image, or larger than a region: refused\n", Prefix, Target);
    return;
  case PdUpdateResult::Unreadable:
    Report(u"%s %lu: cannot be read (%r); nothing written\n", Prefix, Target, Outcome.Status);
    return;
  case PdUpdateResult::AnswersTwoWays:
    Report(u"%s %lu: boot flags and headers disagree; nothing written\n", Prefix, Target);
    return;
  case PdUpdateResult::RegionAddressWrong:
    Report(u"%s %lu: region %u is not where the layout has it; nothing written\n", Prefix, Target,
           Outcome.Region);
    return;
  case PdUpdateResult::WriteFailed:
    Report(u"%s %lu: writing region %u failed (%r); the running image is untouched\n", Prefix,
           Target, Outcome.Region, Outcome.Status);
    return;
  case PdUpdateResult::VerifyFailed:
    Report(u"%s %lu: region %u did not verify; the running image is untouched\n", Prefix, Target,
           Outcome.Region);
    return;
  case PdUpdateResult::TakenBack:
    Report(u"%s %lu: new image taken back (%s); the old image runs\n", Prefix, Target,
           TrialText(Outcome));
    return;
  case PdUpdateResult::NothingRuns:
    Report(u"%s %lu: new image erased again (%s); no image runs\n", Prefix, Target,
           TrialText(Outcome));
    return;
  case PdUpdateResult::TakeBackFailed:
    Report(u"%s %lu: new image failed (%s), and the old one did not answer again\n", Prefix, Target,
           TrialText(Outcome));
    return;
  }
}

void ReportRunning(UINTN Target, const PdControllerReport &Found) {
  const PD_FLASH_RUNNING_IMAGE &Running = Found.Running;
  if (Running.Region == PD_FLASH_NO_REGION) {
    const CHAR16 Mode[] = {(CHAR16)(Found.Mode & 0xFF), (CHAR16)(Found.Mode >> 8 & 0xFF),
                           (CHAR16)(Found.Mode >> 16 & 0xFF), (CHAR16)(Found.Mode >> 24), 0};
    Report(u"PD flash: controller %lu: mode \"%s\", no application image runs\n", Target, Mode);
    return;
  }
  Report(u"PD flash: controller %lu: runs region %u, version 0x%08X, sequence %u\n", Target,
         Running.Region, Running.Version, Running.Sequence);
}

EFI_STATUS EFIAPI ReadRunningImage(PD_FLASH_PROTOCOL *, UINTN Target,
                                   PD_FLASH_RUNNING_IMAGE *Running) {
  if (!Present(Target) || Running == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PdHostInterface Host = HostOf(Target);
  PdControllerReport Found;
  const EFI_STATUS Status = PdReadControllerReport(Host, &Found);
  if (!EfiIsError(Status)) {
    *Running = Found.Running;
  }
  return Status;
}

EFI_STATUS EFIAPI SetNextImageVersion(PD_FLASH_PROTOCOL *, UINTN Target, UINT32 Version) {
  if (!Present(Target)) {
    return EFI_INVALID_PARAMETER;
  }
  Controllers[Target].NextImageVersion = Version;
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI WriteImage(UINTN Target, VOID *Image, UINTN ImageSize) {
  if (!Present(Target)) {
    Report(u"PD flash: WriteImage for controller %lu, which the platform lacks: refused\n", Target);
    return FALSE;
  }
  // The version holds for this one write.
  const UINT32 Version = Controllers[Target].NextImageVersion;
  Controllers[Target].NextImageVersion = PD_FLASH_VERSION_UNKNOWN;
  if (Image == nullptr || ImageSize == 0 || ImageSize > PD_FLASH_REGION_SIZE) {
    ReportUpdate(Target, {PdUpdateResult::ImageRefused, PD_FLASH_NO_REGION, EFI_SUCCESS,
                          PdBootOutcome::NoApplication});
    return FALSE;
  }
  Report(u"PD flash: controller %lu: writing %,lu bytes, version 0x%08X\n", Target, ImageSize,
         Version);
  PdHostInterface Host = HostOf(Target);
  const PdUpdateOutcome Outcome =
      PdUpdateController(Host, Image, (UINT32)ImageSize, Version, Scratch);
  ReportUpdate(Target, Outcome);
  return Outcome.Result == PdUpdateResult::Updated ? TRUE : FALSE;
}

PD_FLASH_PROTOCOL Instance = {PD_FLASH_PROTOCOL_REVISION, ReadRunningImage, SetNextImageVersion,
                              WriteImage};

} // namespace

PD_FLASH_PROTOCOL *PdControllersFlashServiceOver(const PdControllerDevices &Devices,
                                                 EFI_STALL StallService) {
  for (UINT32 Target = 0; Target < PD_CONTROLLER_COUNT; Target++) {
    Controllers[Target] = {Devices.Io[Target], PD_FLASH_VERSION_UNKNOWN};
  }
  Stall = StallService;
  return &Instance;
}

void PdCheckControllersAtStart() {
  for (UINT32 Target = 0; Target < PD_CONTROLLER_COUNT; Target++) {
    if (!Present(Target)) {
      continue;
    }
    PdHostInterface Host = HostOf(Target);
    switch (PdCheckControllerAtStart(Host)) {
    case PdStartCheck::TakenBack:
      Report(u"PD flash: controller %u: its new image did not start; the old one runs again\n",
             Target);
      break;
    case PdStartCheck::TakeBackFailed:
      Report(u"PD flash: controller %u: its new image did not start, nor the old one again\n",
             Target);
      break;
    case PdStartCheck::Runs:
    case PdStartCheck::NoApplication:
    case PdStartCheck::Unreadable:
      break;
    }
    PdControllerReport Found;
    if (EfiIsError(PdReadControllerReport(Host, &Found))) {
      Report(u"PD flash: controller %u: cannot be read\n", Target);
      continue;
    }
    ReportRunning(Target, Found);
  }
}
