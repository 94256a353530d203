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

enum class Answer : UINT8 { Applied, PartlyApplied, Refused, Inconsistent, NotDelivered };

// The driver's descriptors of both PD images, by image index - 1.
struct PdDescriptorViews {
  PdDescriptorView Image[PD_IMAGE_COUNT];
};

PdDescriptorViews ReadPdDescriptors(EFI_BOOT_SERVICES *BootServices) {
  PdDescriptorViews Views{};
  for (UINTN Index = 1; Index <= PD_IMAGE_COUNT; Index++) {
    Views.Image[Index - 1] = ReadPdDescriptor(BootServices, Index);
  }
  return Views;
}

struct Delivery {
  Answer Given;
  EFI_STATUS UpdateStatus;
  PdDescriptorViews Before;
  PdDescriptorViews After;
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
  case CapsuleOutcome::TakenBack:
    return u"taken back after its image failed (ERROR_UNSUCCESSFUL)";
  case CapsuleOutcome::Any:
    return u"applied or refused";
  }
  return u"unknown";
}

// The report's labels of each image, all of one width: image 1's as they always were.
const CHAR16 *DescriptorLabel(UINTN ImageIndex) {
  return ImageIndex == 1 ? u"FMP descriptor " : u"FMP image 2    ";
}
const CHAR16 *EsrtLabel(UINTN ImageIndex) {
  return ImageIndex == 1 ? u"ESRT           " : u"ESRT image 2   ";
}
const CHAR16 *EsrtAfterCapsuleLabel(UINTN ImageIndex) {
  return ImageIndex == 1 ? u"  ESRT entry   " : u"  ESRT image 2 ";
}

// Image 1 is always shown; image 2 where the driver describes it or the platform has its
// controller (then a missing descriptor is news).
bool ShowImage(const FrameworkRun &Run, UINTN ImageIndex, const PdDescriptorView &View) {
  return ImageIndex == 1 || Run.Settings.PlatformFlash || !EfiIsError(View.Status);
}

void ReportDescriptor(const CHAR16 *Label, const PdDescriptorView &View) {
  if (EfiIsError(View.Status)) {
    Report(u"%s no FMP instance describes this PD image: %r\n", Label, View.Status);
    return;
  }
  Report(u"%s Version 0x%08X, LowestSupportedImageVersion 0x%08X, Size %,lu\n", Label, View.Version,
         View.LowestSupportedImageVersion, View.Size);
  Report(u"                LastAttemptVersion 0x%08X, LastAttemptStatus %s\n",
         View.LastAttemptVersion, LastAttemptStatusName(View.LastAttemptStatus));
}

void ReportDescriptors(const FrameworkRun &Run, const PdDescriptorViews &Views) {
  for (UINTN Index = 1; Index <= PD_IMAGE_COUNT; Index++) {
    if (ShowImage(Run, Index, Views.Image[Index - 1])) {
      ReportDescriptor(DescriptorLabel(Index), Views.Image[Index - 1]);
    }
  }
}

// Both images' ESRT entries, as the firmware's table has them now.
void ReportEsrtEntries(const FrameworkRun &Run, const PdDescriptorViews &Views,
                       const CHAR16 *(*Label)(UINTN)) {
  for (UINTN Index = 1; Index <= PD_IMAGE_COUNT; Index++) {
    const PdEsrtView Esrt = ReadPdEsrtEntry(Run.SystemTable, Index);
    if (ShowImage(Run, Index, Views.Image[Index - 1]) || Esrt.EntryFound) {
      ReportPdEsrtEntry(Label(Index), Esrt, Index);
    }
  }
}

// An item's payload: its count and the CRC-32 of its image, or why there is none.
void ReportItemPayload(const CHAR16 *Lead, const CapsuleItemLayout &Item) {
  if (!Item.Signed) {
    Report(u"%sunsigned: a payload of %,lu bytes, CRC-32 %08X\n", Lead, Item.PayloadSize,
           PdFlashCrc32Update(PD_FLASH_CRC32_START, Item.Payload, Item.PayloadSize));
  } else if (Item.ImageFound) {
    Report(u"%ssigned: monotonic count 0x%lX, image %,lu bytes, CRC-32 %08X\n", Lead,
           Item.MonotonicCount, Item.ImageSize,
           PdFlashCrc32Update(PD_FLASH_CRC32_START, Item.Image, Item.ImageSize));
  } else {
    Report(u"%ssigned, but its authentication header does not fit its payload\n", Lead);
  }
}

// What the capsule file is, before the firmware sees it: one line for a capsule of one item, as
// mkeficapsule makes it, and a line for each item of a capsule of several.
void ReportCapsule(const CHAR8 *Name, UINTN Size, const CapsuleLayout &Layout) {
  if (Layout.TotalItems == 1) {
    Report(u"Capsule         %a, %,lu bytes, for %g index %u, flags 0x%08X\n", Name, Size,
           &Layout.Items[0].ImageTypeId, Layout.Items[0].ImageIndex, Layout.Flags);
    ReportItemPayload(u"  ", Layout.Items[0]);
    return;
  }
  Report(u"Capsule         %a, %,lu bytes, %lu payload items, flags 0x%08X\n", Name, Size,
         Layout.TotalItems, Layout.Flags);
  for (UINTN Index = 0; Index < Layout.ItemCount; Index++) {
    const CapsuleItemLayout &Item = Layout.Items[Index];
    Report(u"  item %lu: for %g index %u\n", Index + 1, &Item.ImageTypeId, Item.ImageIndex);
    ReportItemPayload(u"    ", Item);
  }
  if (Layout.TotalItems > Layout.ItemCount) {
    Report(u"  and %lu items more, which this report does not follow\n",
           Layout.TotalItems - Layout.ItemCount);
  }
}

// Whether the driver's record of its last attempt is what it was before the capsule, for every
// image: the firmware refused the capsule without handing it to the driver.
bool DriverUntouched(const Delivery &Given) {
  for (UINTN Index = 0; Index < PD_IMAGE_COUNT; Index++) {
    const PdDescriptorView &Before = Given.Before.Image[Index];
    const PdDescriptorView &After = Given.After.Image[Index];
    if (After.LastAttemptStatus != Before.LastAttemptStatus ||
        After.LastAttemptVersion != Before.LastAttemptVersion || After.Version != Before.Version) {
      return false;
    }
  }
  return true;
}

// The image that a refusal is about: the firmware stops at the first item that fails, and a
// capsule that is refused whole failed at its first item.
UINTN FirstItemImage(const CapsuleLayout &Layout) {
  const UINTN Index = PdImageIndexOf(Layout.Items[0].ImageTypeId, Layout.Items[0].ImageIndex);
  return Index != 0 ? Index : 1;
}

// Whether a controller runs exactly an item's image, in the header that the update wrote (one
// sequence on).
bool RunsItemImage(const CapsuleItemLayout &Item, const ControllerView &Before,
                   const ControllerView &After) {
  return Item.ImageFound && Item.ImageSize == PdImageSize &&
         After.Running.Region != PD_FLASH_NO_REGION && After.Running.ImageSize == PdImageSize &&
         After.Running.ImageCrc32 ==
             PdFlashCrc32Update(PD_FLASH_CRC32_START, Item.Image, Item.ImageSize) &&
         After.Running.Sequence == Before.Running.Sequence + 1;
}

// What became of a capsule on the platform's flashes, from what each controller runs before and
// after. The firmware applies the items in order and stops at the first that fails: each item's
// controller either runs exactly the item's image (applied) or what it ran before (refused, and
// so every item after it); a controller that no item names runs what it ran before. Applied when
// every item applied; refused when none did; partly applied when the firmware stopped after the
// first ones.
Answer PlatformFlashAnswer(EFI_STATUS UpdateStatus, const CapsuleLayout &Layout,
                           const ControllerViews &BeforeViews, const ControllerViews &AfterViews) {
  ReportControllerViews({u"  PD controller 0 before:", u"  PD controller 1 before:"}, BeforeViews);
  ReportControllerViews({u"  PD controller 0 after: ", u"  PD controller 1 after: "}, AfterViews);
  for (UINTN Target = 0; Target < PD_CONTROLLER_COUNT; Target++) {
    if (EfiIsError(BeforeViews.Target[Target].Status) ||
        EfiIsError(AfterViews.Target[Target].Status)) {
      Report(u"  NEITHER applied NOR refused: the flash service cannot say what controller %lu "
             u"runs\n",
             Target);
      return Answer::Inconsistent;
    }
  }
  bool Named[PD_CONTROLLER_COUNT] = {};
  bool Stopped = false;
  bool Contradiction = false;
  UINTN Applied = 0;
  for (UINTN Index = 0; Index < Layout.ItemCount; Index++) {
    const CapsuleItemLayout &Item = Layout.Items[Index];
    const UINTN Image = PdImageIndexOf(Item.ImageTypeId, Item.ImageIndex);
    if (Image == 0 || Named[Image - 1]) {
      // No FMP image of ours, or named twice: the firmware stops there or writes it again.
      Stopped = true;
      continue;
    }
    const UINTN Target = Image - 1;
    Named[Target] = true;
    const ControllerView &Before = BeforeViews.Target[Target];
    const ControllerView &After = AfterViews.Target[Target];
    if (!Stopped && RunsItemImage(Item, Before, After)) {
      Applied++;
      Report(u"  applied: PD controller %lu runs the capsule's image %lu, region %u, CRC-32 %08X\n",
             Target, Image, After.Running.Region, After.Running.ImageCrc32);
    } else if (SameRunningImage(Before, After)) {
      Stopped = true;
      Report(u"  refused: PD controller %lu runs the image it ran before, nothing switched\n",
             Target);
    } else {
      Contradiction = true;
      Report(u"  NEITHER applied NOR refused: PD controller %lu runs another image than before, "
             u"not the capsule's image %lu\n",
             Target, Image);
    }
  }
  for (UINTN Target = 0; Target < PD_CONTROLLER_COUNT; Target++) {
    if (!Named[Target] &&
        !SameRunningImage(BeforeViews.Target[Target], AfterViews.Target[Target])) {
      Contradiction = true;
      Report(u"  NEITHER applied NOR refused: PD controller %lu, which the capsule does not name, "
             u"does not run what it ran before\n",
             Target);
    }
  }
  if (Contradiction) {
    return Answer::Inconsistent;
  }
  const bool Whole = Applied == Layout.ItemCount && Layout.ItemCount == Layout.TotalItems;
  if (UpdateStatus == EFI_SUCCESS && Whole) {
    return Answer::Applied;
  }
  if (EfiIsError(UpdateStatus) && Applied == 0) {
    return Answer::Refused;
  }
  if (EfiIsError(UpdateStatus) && !Whole) {
    Report(u"  partly applied: UpdateCapsule %r after %lu of the capsule's %lu items; those stay "
           u"written\n",
           UpdateStatus, Applied, Layout.TotalItems);
    return Answer::PartlyApplied;
  }
  Report(u"  NEITHER applied NOR refused: UpdateCapsule %r, and %lu of the capsule's %lu items "
         u"applied\n",
         UpdateStatus, Applied, Layout.TotalItems);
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

  Result.Before = ReadPdDescriptors(Run.BootServices);
  ClearFlashRecord();
  const ControllerViews RunningBefore = ReadControllerViews(Run.BootServices);
  // No scatter-gather list: the capsule is processed now, not across a reset.
  Result.UpdateStatus = Run.RuntimeServices->UpdateCapsule(Capsules, 1, 0);
  const ControllerViews RunningAfter = ReadControllerViews(Run.BootServices);
  Result.After = ReadPdDescriptors(Run.BootServices);
  Report(u"  UpdateCapsule %r\n", Result.UpdateStatus);
  if (Run.Settings.PlatformFlash) {
    Result.Given = PlatformFlashAnswer(Result.UpdateStatus, Layout, RunningBefore, RunningAfter);
    return Result;
  }
  const FlashWriteRecord Write = LastFlashWrite();

  // The framework's one flash in memory receives each item's image in turn: the last write is
  // the last item's.
  const CapsuleItemLayout &Last = Layout.Items[Layout.ItemCount - 1];
  const bool ImageIntact =
      Last.ImageFound && Last.ImageSize == PdImageSize && Write.ImageSize == PdImageSize &&
      Write.Crc32 == PdFlashCrc32Update(PD_FLASH_CRC32_START, Last.Image, Last.ImageSize);
  if (Result.UpdateStatus == EFI_SUCCESS && Write.Calls == Layout.TotalItems && ImageIntact) {
    Result.Given = Answer::Applied;
    Report(u"  applied: the flash received %,lu bytes, CRC-32 %08X, the capsule's image\n",
           Write.ImageSize, Write.Crc32);
  } else if (EfiIsError(Result.UpdateStatus) && Write.Calls == 0) {
    Result.Given = Answer::Refused;
    if (DriverUntouched(Result)) {
      Report(u"  refused by the firmware before the driver saw it, nothing written\n");
    } else {
      const UINTN Image = FirstItemImage(Layout);
      Report(u"  refused: LastAttemptStatus %s, nothing written\n",
             LastAttemptStatusName(Result.After.Image[Image - 1].LastAttemptStatus));
    }
  } else if (EfiIsError(Result.UpdateStatus) && Write.Calls < Layout.TotalItems) {
    Result.Given = Answer::PartlyApplied;
    Report(u"  partly applied: UpdateCapsule %r after %lu of the capsule's %lu items were "
           u"written\n",
           Result.UpdateStatus, Write.Calls, Layout.TotalItems);
  } else {
    Result.Given = Answer::Inconsistent;
    Report(u"  NEITHER applied NOR refused: %lu flash writes, the last of %,lu bytes, CRC-32 "
           u"%08X\n",
           Write.Calls, Write.ImageSize, Write.Crc32);
  }
  return Result;
}

// Whether every item of the capsule that names a PD image left that image's descriptor at the
// item's count, applied.
bool EveryItemRecorded(const Delivery &Given, const CapsuleLayout &Layout) {
  for (UINTN Index = 0; Index < Layout.ItemCount; Index++) {
    const CapsuleItemLayout &Item = Layout.Items[Index];
    const UINTN Image = PdImageIndexOf(Item.ImageTypeId, Item.ImageIndex);
    if (Image == 0) {
      return false;
    }
    const PdDescriptorView &After = Given.After.Image[Image - 1];
    if (After.LastAttemptStatus != LAST_ATTEMPT_STATUS_SUCCESS ||
        After.Version != Item.MonotonicCount || After.LastAttemptVersion != Item.MonotonicCount) {
      return false;
    }
  }
  return true;
}

// Whether a delivery's answer is the one that the settings expect. A refusal is read from the
// image of the capsule's first item, at which the firmware stopped.
bool AsExpected(const Delivery &Given, const CapsuleLayout &Layout, CapsuleOutcome Expected) {
  const UINTN Image = FirstItemImage(Layout);
  const PdDescriptorView &Before = Given.Before.Image[Image - 1];
  const PdDescriptorView &After = Given.After.Image[Image - 1];
  const UINT32 Status = After.LastAttemptStatus;
  const bool Refused = Given.Given == Answer::Refused && After.Version == Before.Version;
  switch (Expected) {
  case CapsuleOutcome::Applied:
    return Given.Given == Answer::Applied && EveryItemRecorded(Given, Layout);
  case CapsuleOutcome::RefusedAuthentication:
    return Refused && Status == LAST_ATTEMPT_STATUS_ERROR_AUTH_ERROR;
  case CapsuleOutcome::RefusedVersion:
    return Refused && Status == LAST_ATTEMPT_STATUS_ERROR_INCORRECT_VERSION;
  case CapsuleOutcome::RefusedFormat:
    return Refused && Status == LAST_ATTEMPT_STATUS_ERROR_INVALID_FORMAT;
  case CapsuleOutcome::RefusedByFirmware:
    return Given.Given == Answer::Refused && DriverUntouched(Given);
  case CapsuleOutcome::TakenBack:
    // The controller runs what it ran before, and the attempt is recorded failed at the item's
    // count, the floor where it was.
    return Refused && Status == LAST_ATTEMPT_STATUS_ERROR_UNSUCCESSFUL &&
           After.LastAttemptVersion == Layout.Items[0].MonotonicCount &&
           After.LowestSupportedImageVersion == Before.LowestSupportedImageVersion;
  case CapsuleOutcome::Any:
    return Given.Given == Answer::Applied || Given.Given == Answer::PartlyApplied ||
           Given.Given == Answer::Refused;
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
    // the attempt before, while the driver's descriptors above already have this one.
    ReportEsrtEntries(Run, Given.After, EsrtAfterCapsuleLabel);
    if (Checking && Given.Given == Answer::Applied) {
      // The firmware rebuilds its ESRT after an applied capsule: each item's image shows it.
      for (UINTN Index = 0; Index < Layout.ItemCount; Index++) {
        const CapsuleItemLayout &Item = Layout.Items[Index];
        const UINTN Image = PdImageIndexOf(Item.ImageTypeId, Item.ImageIndex);
        const PdEsrtView Esrt = ReadPdEsrtEntry(Run.SystemTable, Image != 0 ? Image : 1);
        Passed &=
            Check(Tally,
                  Image != 0 && Esrt.EntryFound && Esrt.Entry.FwVersion == Item.MonotonicCount &&
                      Esrt.Entry.LastAttemptStatus == LAST_ATTEMPT_STATUS_SUCCESS,
                  u"the ESRT shows version 0x%08lX applied to image %u", Item.MonotonicCount,
                  Item.ImageIndex);
      }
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
  const PdDescriptorViews Start = ReadPdDescriptors(Run.BootServices);
  ReportEsrtEntries(Run, Start, EsrtLabel);
  ReportDescriptors(Run, Start);
  if (Run.Settings.PlatformFlash) {
    ReportControllerViews({u"PD controller 0 runs", u"PD controller 1 runs"},
                          ReadControllerViews(Run.BootServices));
  }
  // The platform's two controllers are two images; the framework's flash in memory is one.
  const UINTN Images = Run.Settings.PlatformFlash ? PD_IMAGE_COUNT : 1;
  bool Described = true;
  for (UINTN Index = 1; Index <= Images; Index++) {
    const bool Found = !EfiIsError(Start.Image[Index - 1].Status);
    Described &= Found;
    if (Checking) {
      Passed &= Check(Tally, Found, u"an FMP instance describes PD image %lu (%g)", Index,
                      &PdImageType(Index));
    }
  }
  if (Checking && Run.Settings.StartingVersionKnown) {
    Passed &= Check(Tally, Start.Image[0].Version == Run.Settings.StartingVersion,
                    u"the driver starts at version 0x%08X", Run.Settings.StartingVersion);
  }
  Passed &= Described;
  if (!Described) {
    return false;
  }

  for (UINTN Index = 0; Index < Run.Settings.CapsuleCount; Index++) {
    Passed &= DeliverOne(Volume, Run, Run.Settings.Capsules[Index], Tally);
  }

  ReportDescriptors(Run, ReadPdDescriptors(Run.BootServices));
  if (Run.Settings.PlatformFlash) {
    ReportControllerViews({u"PD controller 0 runs", u"PD controller 1 runs"},
                          ReadControllerViews(Run.BootServices));
  }
  if (Checking) {
    Report(u"Check: %lu passed, %lu failed\n", Tally.Passed, Tally.Failed);
  }
  return Passed;
}
