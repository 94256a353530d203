#include "tools/demo_framework/capsule_delivery.h"

#include "firmware_console/console.h"
#include "pd/firmware_image_type.h"
#include "pd_controller_flash/flash_crc32.h"
#include "tools/demo_framework/capsule_layout.h"
#include "tools/demo_framework/check_tally.h"
#include "tools/demo_framework/controller_view.h"
#include "tools/demo_framework/firmware_management_view.h"
#include "tools/demo_framework/recording_flash.h"
#include "tools/demo_framework/secure_boot_report.h"

namespace {

// The one image size that the PD driver hands to the flash.
constexpr UINTN PdImageSize = 0x20000;

enum class Answer : UINT8 { Applied, Refused, Inconsistent, NotDelivered };

struct Delivery {
  Answer Given;
  EFI_STATUS UpdateStatus;
  PdDescriptorView Before;
  PdDescriptorView After;
};

const CHAR16 *OutcomeText(CapsuleOutcome Outcome) {
  switch (Outcome) {
  case CapsuleOutcome::Applied:
    return u"applied";
  case CapsuleOutcome::RefusedAuthentication:
    return u"refused as not authentic (ERROR_AUTH_ERROR)";
  case CapsuleOutcome::RefusedVersion:
    return u"refused for its version (ERROR_INCORRECT_VERSION)";
  case CapsuleOutcome::RefusedFormat:
    return u"refused for its layout (ERROR_INVALID_FORMAT)";
  case CapsuleOutcome::RefusedByFirmware:
    return u"refused by the firmware before the driver";
  case CapsuleOutcome::Any:
    return u"applied or refused";
  }
  return u"unknown";
}

void ReportDescriptor(const CHAR16 *Label, const PdDescriptorView &View) {
  if (EfiIsError(View.Status)) {
    Report(u"%s no FMP instance describes the PD firmware: %r\n", Label, View.Status);
    return;
  }
  Report(u"%s Version 0x%08X, LowestSupportedImageVersion 0x%08X, Size %,lu\n", Label, View.Version,
         View.LowestSupportedImageVersion, View.Size);
  Report(u"                LastAttemptVersion 0x%08X, LastAttemptStatus %s\n",
         View.LastAttemptVersion, LastAttemptStatusName(View.LastAttemptStatus));
}

// What the capsule file is, before the firmware sees it.
void ReportCapsule(const CHAR8 *Name, UINTN Size, const CapsuleLayout &Layout) {
  Report(u"Capsule         %a, %,lu bytes, for %g index %u, flags 0x%08X\n", Name, Size,
         &Layout.ImageTypeId, Layout.ImageIndex, Layout.Flags);
  if (!Layout.Signed) {
    Report(u"  unsigned: a payload of %,lu bytes, CRC-32 %08X\n", Layout.PayloadSize,
           PdFlashCrc32Update(PD_FLASH_CRC32_START, Layout.Payload, Layout.PayloadSize));
  } else if (Layout.ImageFound) {
    Report(u"  signed: monotonic count 0x%lX, image %,lu bytes, CRC-32 %08X\n",
           Layout.MonotonicCount, Layout.ImageSize,
           PdFlashCrc32Update(PD_FLASH_CRC32_START, Layout.Image, Layout.ImageSize));
  } else {
    Report(u"  signed, but its authentication header does not fit its payload\n");
  }
}

// Whether the driver's record of its last attempt is what it was before the capsule: the
// firmware refused the capsule without handing it to the driver.
bool DriverUntouched(const Delivery &Given) {
  return Given.After.LastAttemptStatus == Given.Before.LastAttemptStatus &&
         Given.After.LastAttemptVersion == Given.Before.LastAttemptVersion &&
         Given.After.Version == Given.Before.Version;
}

// The platform's controllers, by Target: the capsules update controller 0; controller 1 is shown
// and must stay as it was.
constexpr UINTN UPDATED_TARGET = 0;
constexpr UINTN KEPT_TARGET = 1;

// What became of a capsule on the platform's flash, from what controller 0 runs before and
// after: applied when it runs exactly the capsule's image, in the header that the update wrote
// (one sequence on); refused when it runs what it ran before, in the same header. Controller 1
// runs what it ran before either way.
Answer PlatformFlashAnswer(EFI_STATUS UpdateStatus, const CapsuleLayout &Layout,
                           const ControllerViews &BeforeViews, const ControllerViews &AfterViews) {
  ReportControllerViews({u"  PD controller 0 before:", u"  PD controller 1 before:"}, BeforeViews);
  ReportControllerViews({u"  PD controller 0 after: ", u"  PD controller 1 after: "}, AfterViews);
  const ControllerView &Before = BeforeViews.Target[UPDATED_TARGET];
  const ControllerView &After = AfterViews.Target[UPDATED_TARGET];
  if (EfiIsError(BeforeViews.Target[KEPT_TARGET].Status) ||
      !SameRunningImage(BeforeViews.Target[KEPT_TARGET], AfterViews.Target[KEPT_TARGET])) {
    Report(u"  NEITHER applied NOR refused: controller 1 does not run what it ran before\n");
    return Answer::Inconsistent;
  }
  if (EfiIsError(Before.Status) || EfiIsError(After.Status)) {
    Report(u"  NEITHER applied NOR refused: the flash service cannot say what runs\n");
    return Answer::Inconsistent;
  }
  const bool Runs = Layout.ImageFound && Layout.ImageSize == PdImageSize &&
                    After.Running.Region != PD_FLASH_NO_REGION &&
                    After.Running.ImageSize == PdImageSize &&
                    After.Running.ImageCrc32 ==
                        PdFlashCrc32Update(PD_FLASH_CRC32_START, Layout.Image, Layout.ImageSize) &&
                    After.Running.Sequence == Before.Running.Sequence + 1;
  if (UpdateStatus == EFI_SUCCESS && Runs) {
    Report(u"  applied: the controller runs the capsule's image, region %u, CRC-32 %08X\n",
           After.Running.Region, After.Running.ImageCrc32);
    return Answer::Applied;
  }
  if (EfiIsError(UpdateStatus) && SameRunningImage(Before, After)) {
    Report(u"  refused: the controller runs the image it ran before, nothing switched\n");
    return Answer::Refused;
  }
  Report(u"  NEITHER applied NOR refused: UpdateCapsule %r, and the controller %s\n", UpdateStatus,
         SameRunningImage(Before, After) ? u"runs what it ran before"
                                         : u"runs another image than before");
  return Answer::Inconsistent;
}

// Hands one capsule to the firmware and works out what happened to it.
Delivery Deliver(FrameworkRun &Run, const LoadedFile &File, const CapsuleLayout &Layout) {
  Delivery Result{};
  // One capsule, then a NULL: some firmware reads one entry past the count.
  EFI_CAPSULE_HEADER *Capsules[] = {(EFI_CAPSULE_HEADER *)File.Data, nullptr};
  UINT64 MaximumSize = 0;
  EFI_RESET_TYPE ResetType = 0;
  const EFI_STATUS QueryStatus =
      Run.RuntimeServices->QueryCapsuleCapabilities(Capsules, 1, &MaximumSize, &ResetType);
  Report(u"  QueryCapsuleCapabilities %r", QueryStatus);
  if (!EfiIsError(QueryStatus)) {
    Report(u": largest capsule %,lu bytes, reset type %u", MaximumSize, ResetType);
  }
  Report(u"\n");

  Result.Before = ReadPdDescriptor(Run.BootServices);
  ClearFlashRecord();
  const ControllerViews RunningBefore = ReadControllerViews(Run.BootServices);
  // No scatter-gather list: the capsule is processed now, not across a reset.
  Result.UpdateStatus = Run.RuntimeServices->UpdateCapsule(Capsules, 1, 0);
  const ControllerViews RunningAfter = ReadControllerViews(Run.BootServices);
  Result.After = ReadPdDescriptor(Run.BootServices);
  Report(u"  UpdateCapsule %r\n", Result.UpdateStatus);
  if (Run.Settings.PlatformFlash) {
    Result.Given = PlatformFlashAnswer(Result.UpdateStatus, Layout, RunningBefore, RunningAfter);
    return Result;
  }
  const FlashWriteRecord Write = LastFlashWrite();

  const bool ImageIntact =
      Layout.ImageFound && Layout.ImageSize == PdImageSize && Write.ImageSize == PdImageSize &&
      Write.Crc32 == PdFlashCrc32Update(PD_FLASH_CRC32_START, Layout.Image, Layout.ImageSize);
  if (Result.UpdateStatus == EFI_SUCCESS && Write.Calls == 1 && ImageIntact) {
    Result.Given = Answer::Applied;
    Report(u"  applied: the flash received %,lu bytes, CRC-32 %08X, the capsule's image\n",
           Write.ImageSize, Write.Crc32);
  } else if (EfiIsError(Result.UpdateStatus) && Write.Calls == 0) {
    Result.Given = Answer::Refused;
    if (DriverUntouched(Result)) {
      Report(u"  refused by the firmware before the driver saw it, nothing written\n");
    } else {
      Report(u"  refused: LastAttemptStatus %s, nothing written\n",
             LastAttemptStatusName(Result.After.LastAttemptStatus));
    }
  } else {
    Result.Given = Answer::Inconsistent;
    Report(u"  NEITHER applied NOR refused: %lu flash writes, the last of %,lu bytes, CRC-32 "
           u"%08X\n",
           Write.Calls, Write.ImageSize, Write.Crc32);
  }
  return Result;
}

// Whether a delivery's answer is the one that the settings expect.
bool AsExpected(const Delivery &Given, const CapsuleLayout &Layout, CapsuleOutcome Expected) {
  const UINT32 Status = Given.After.LastAttemptStatus;
  switch (Expected) {
  case CapsuleOutcome::Applied:
    return Given.Given == Answer::Applied && Status == LAST_ATTEMPT_STATUS_SUCCESS &&
           Given.After.Version == Layout.MonotonicCount &&
           Given.After.LastAttemptVersion == Layout.MonotonicCount;
  case CapsuleOutcome::RefusedAuthentication:
    return Given.Given == Answer::Refused && Status == LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR &&
           Given.After.Version == Given.Before.Version;
  case CapsuleOutcome::RefusedVersion:
    return Given.Given == Answer::Refused &&
           Status == LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION &&
           Given.After.Version == Given.Before.Version;
  case CapsuleOutcome::RefusedFormat:
    return Given.Given == Answer::Refused && Status == LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT &&
           Given.After.Version == Given.Before.Version;
  case CapsuleOutcome::RefusedByFirmware:
    return Given.Given == Answer::Refused && DriverUntouched(Given);
  case CapsuleOutcome::Any:
    return Given.Given == Answer::Applied || Given.Given == Answer::Refused;
  }
  return false;
}

// One capsule from the volume to its verdict. A file that is missing or no capsule is named and
// never handed to the firmware.
bool DeliverOne(const BootVolume &Volume, FrameworkRun &Run, const CapsuleDelivery &Settings,
                CheckTally &Tally) {
  const bool Checking = Run.Settings.Mode == RunMode::Check;
  CHAR16 Path[64];
  WidePrint(Path, sizeof(Path), u"%s%a", CAPSULE_FOLDER_PATH, Settings.Name);
  LoadedFile File{};
  const EFI_STATUS ReadStatus = ReadWholeFile(Volume, Path, &File);
  if (EfiIsError(ReadStatus)) {
    Report(u"Capsule         %s: %r\n", Path, ReadStatus);
    return Checking ? Check(Tally, false, u"capsule %a could be read", Settings.Name) : false;
  }
  CapsuleLayout Layout{};
  const CapsuleShape Shape = ReadCapsuleLayout(File.Data, File.Size, &Layout);
  bool Passed;
  if (Shape != CapsuleShape::FmpCapsule) {
    Report(u"Capsule         %a, %,lu bytes: %s; not handed to the firmware\n", Settings.Name,
           File.Size, CapsuleShapeText(Shape));
    // A user's file gets this clear answer; a listed test capsule must be a capsule.
    Passed = Checking ? Check(Tally, false, u"capsule %a is an FMP capsule", Settings.Name) : true;
  } else {
    ReportCapsule(Settings.Name, File.Size, Layout);
    const Delivery Given = Deliver(Run, File, Layout);
    const bool Expected = AsExpected(Given, Layout, Settings.Outcome);
    if (Checking) {
      Passed =
          Check(Tally, Expected, u"capsule %a %s", Settings.Name, OutcomeText(Settings.Outcome));
    } else {
      Passed = Expected;
    }
    // U-Boot rebuilds its ESRT after an applied capsule only: after a refusal it may still show
    // the attempt before, while the driver's descriptor above already has this one.
    PdEsrtView Esrt = ReadPdEsrtEntry(Run.SystemTable);
    ReportPdEsrtEntry(u"  ESRT entry   ", Esrt);
    if (Checking && Given.Given == Answer::Applied) {
      // The firmware rebuilds its ESRT after an applied capsule.
      Passed &= Check(Tally,
                      Esrt.EntryFound && Esrt.Entry.FwVersion == Layout.MonotonicCount &&
                          Esrt.Entry.LastAttemptStatus == LAST_ATTEMPT_STATUS_SUCCESS,
                      u"the ESRT shows version 0x%08lX applied", Layout.MonotonicCount);
    }
  }
  Run.BootServices->FreePool(File.Data);
  return Passed;
}

} // namespace

bool DeliverCapsules(const BootVolume &Volume, FrameworkRun &Run) {
  CheckTally Tally{};
  const bool Checking = Run.Settings.Mode == RunMode::Check;
  bool Passed = true;

  if (Checking) {
    // Whether the firmware enforces Secure Boot, and refused what it must, counts here too.
    Passed &= ReportSecureBoot(Run, &Tally);
  }
  ReportPdEsrtEntry(u"ESRT           ", ReadPdEsrtEntry(Run.SystemTable));
  const PdDescriptorView Start = ReadPdDescriptor(Run.BootServices);
  ReportDescriptor(u"FMP descriptor ", Start);
  if (Run.Settings.PlatformFlash) {
    ReportControllerViews({u"PD controller 0 runs", u"PD controller 1 runs"},
                          ReadControllerViews(Run.BootServices));
  }
  if (Checking) {
    Passed &=
        Check(Tally, !EfiIsError(Start.Status), u"an FMP instance describes the PD firmware (%g)",
              &PD_FIRMWARE_IMAGE_TYPE_GUID);
    if (Run.Settings.StartingVersionKnown) {
      Passed &= Check(Tally, Start.Version == Run.Settings.StartingVersion,
                      u"the driver starts at version 0x%08X", Run.Settings.StartingVersion);
    }
  } else {
    Passed &= !EfiIsError(Start.Status);
  }
  if (EfiIsError(Start.Status)) {
    return false;
  }

  for (UINTN Index = 0; Index < Run.Settings.CapsuleCount; Index++) {
    Passed &= DeliverOne(Volume, Run, Run.Settings.Capsules[Index], Tally);
  }

  ReportDescriptor(u"FMP descriptor ", ReadPdDescriptor(Run.BootServices));
  if (Run.Settings.PlatformFlash) {
    ReportControllerViews({u"PD controller 0 runs", u"PD controller 1 runs"},
                          ReadControllerViews(Run.BootServices));
  }
  if (Checking) {
    Report(u"Check: %lu passed, %lu failed\n", Tally.Passed, Tally.Failed);
  }
  return Passed;
}
