#include "tools/demo_framework/demo_report.h"

#include "firmware_console/console.h"
#include "pd_controller_flash/flash_crc32.h"
#include "tools/demo_framework/controller_view.h"
#include "tools/demo_framework/recording_flash.h"

namespace {

// The one image size that the driver accepts (BlockSize x BlockCount of its device record).
constexpr UINTN AcceptedImageSize = 0x20000;
// The update target passed through the driver to the flash service: the first PD controller.
constexpr UINTN DemoTarget = 0;

// One block of zeros: too short to be an image, so the driver must refuse it.
UINT8 OneBlock[4096];

bool ReportQueries(const LoadedDriver &Driver) {
  PD_UPDATE_PROTOCOL *Update = Driver.Update;
  bool AsExpected = true;

  BOOLEAN FirstFlag = 0xFF;
  BOOLEAN SecondFlag = 0xFF;
  EFI_STATUS Status = Update->GetFlags(Update, &FirstFlag, &SecondFlag);
  Report(u"GetFlags        %r: FirstFlag %u, SecondFlag %u\n", Status, FirstFlag, SecondFlag);
  AsExpected &= Status == EFI_SUCCESS;

  UINT64 Context = 0x5044; // the framework's own value: the driver keeps it and never reads it
  Status = Update->SetContext(Update, &Context);
  Report(u"SetContext      %r: context 0x%lx handed over\n", Status, Context);
  AsExpected &= Status == EFI_SUCCESS;

  PD_DEVICE_INFO Info{};
  Status = Update->GetDeviceInfo(Update, &Info);
  Report(u"GetDeviceInfo   %r\n", Status);
  Report(u"  Name          %s\n", Info.Name);
  Report(u"  Description   %s\n", Info.Description);
  Report(u"  BlockSize     %,u bytes\n", Info.BlockSize);
  Report(u"  BlockCount    %u, so an image of %,lu bytes\n", Info.BlockCount,
         (UINT64)Info.BlockSize * Info.BlockCount);
  AsExpected &= Status == EFI_SUCCESS;

  Status = Update->CheckVersion(Update, &Info);
  Report(u"CheckVersion    %r: %s\n", Status, Info.Description);
  AsExpected &= Status == EFI_SUCCESS;

  PD_VERSION_INFO Version{};
  Status = Driver.Version->GetVersionInfo(Driver.Version, &Version);
  Report(u"GetVersionInfo  %r: numbers %u.%u, Name %s, VersionText %s\n", Status,
         Version.FirstNumber, Version.SecondNumber, Version.Name, Version.VersionText);
  AsExpected &= Status == EFI_SUCCESS;

  const EFI_STATUS Spare[] = {Update->NoOp5(Update), Update->NoOp6(Update), Update->NoOp7(Update)};
  Report(u"Slots 5 to 7    %r, %r, %r\n", Spare[0], Spare[1], Spare[2]);
  AsExpected &= Spare[0] == EFI_SUCCESS && Spare[1] == EFI_SUCCESS && Spare[2] == EFI_SUCCESS;
  return AsExpected;
}

bool ReportRejectedUpdate(PD_UPDATE_PROTOCOL *Update) {
  ClearFlashRecord();
  const EFI_STATUS Status = Update->UpdateImage(Update, OneBlock, sizeof(OneBlock), DemoTarget);
  const UINTN Calls = LastFlashWrite().Calls;
  Report(u"UpdateImage     %r: a single %,lu-byte block is no image; flash writes: %lu\n", Status,
         sizeof(OneBlock), Calls);
  return Status == EFI_ABORTED && Calls == 0;
}

bool ReportFirmwareUpdate(const FrameworkRun &Run) {
  PD_UPDATE_PROTOCOL *Update = Run.Driver.Update;
  const LoadedFile &Firmware = Run.Firmware;
  ClearFlashRecord();
  const EFI_STATUS Status = Update->UpdateImage(Update, Firmware.Data, Firmware.Size, DemoTarget);
  const FlashWriteRecord &Write = LastFlashWrite();
  Report(u"UpdateImage     %r: the firmware file, %,lu bytes\n", Status, Firmware.Size);

  if (Firmware.Size != AcceptedImageSize) {
    Report(u"  rejected: the driver takes only %,lu-byte images; flash writes: %lu\n",
           AcceptedImageSize, Write.Calls);
    return Status == EFI_ABORTED && Write.Calls == 0;
  }
  if (Write.Calls == 0) {
    Report(u"  the flash service was not called\n");
    return false;
  }
  Report(u"  flash service WriteImage: target %lu, %,lu bytes, CRC-32 %08X\n", Write.Target,
         Write.ImageSize, Write.Crc32);
  const bool Intact = Write.Image == Firmware.Data && Write.ImageSize == AcceptedImageSize &&
                      (!Run.Settings.FirmwareCrcKnown || Write.Crc32 == Run.Settings.FirmwareCrc32);
  if (Run.Settings.FirmwareCrcKnown) {
    Report(Intact ? u"  the bytes arrived intact: same CRC-32 as the file on the host (%08X)\n"
                  : u"  the bytes did NOT arrive intact: the file on the host has CRC-32 %08X\n",
           Run.Settings.FirmwareCrc32);
  }
  return Status == EFI_SUCCESS && Write.Calls == 1 && Write.Target == DemoTarget && Intact;
}

// The platform's controllers (flash=platform): the PD driver hands each update to the platform's
// flash service with the Target it was given, which names the controller.
constexpr UINTN PlatformTargets = PD_CONTROLLER_COUNT;

// An update of controller Target on the platform, Image of ImageSize bytes: what both controllers
// run before and after. Whether it passes is the caller's.
struct PlatformUpdate {
  EFI_STATUS Status;
  ControllerViews Before;
  ControllerViews After;
};

PlatformUpdate UpdateOnPlatform(const FrameworkRun &Run, VOID *Image, UINTN ImageSize,
                                UINTN Target) {
  PlatformUpdate Update{};
  Update.Before = ReadControllerViews(Run.BootServices);
  Update.Status = Run.Driver.Update->UpdateImage(Run.Driver.Update, Image, ImageSize, Target);
  Update.After = ReadControllerViews(Run.BootServices);
  return Update;
}

// Whether controller Target runs what it ran before the update.
bool Kept(const PlatformUpdate &Update, UINTN Target) {
  return !EfiIsError(Update.Before.Target[Target].Status) &&
         SameRunningImage(Update.Before.Target[Target], Update.After.Target[Target]);
}

// Whether neither controller's image changed.
bool NothingSwitched(const PlatformUpdate &Update) {
  for (UINTN Target = 0; Target < PlatformTargets; Target++) {
    if (!Kept(Update, Target)) {
      return false;
    }
  }
  return true;
}

bool ReportPlatformRejectedUpdate(const FrameworkRun &Run) {
  const PlatformUpdate Update = UpdateOnPlatform(Run, OneBlock, sizeof(OneBlock), DemoTarget);
  const bool Unchanged = NothingSwitched(Update);
  Report(u"UpdateImage     %r: a single %,lu-byte block is no image; the controllers run %s\n",
         Update.Status, sizeof(OneBlock), Unchanged ? u"what they ran before" : u"ANOTHER image");
  return Update.Status == EFI_ABORTED && Unchanged;
}

// The firmware file to controller Target: it runs the file's image afterwards, in the header the
// update wrote, and the other controller runs what it ran before.
bool ReportPlatformFirmwareUpdate(const FrameworkRun &Run, UINTN Target) {
  const LoadedFile &Firmware = Run.Firmware;
  const PlatformUpdate Update = UpdateOnPlatform(Run, Firmware.Data, Firmware.Size, Target);
  Report(u"UpdateImage     %r: the firmware file, %,lu bytes, to controller %lu\n", Update.Status,
         Firmware.Size, Target);
  ReportControllerViews({u"  PD controller 0 before:", u"  PD controller 1 before:"},
                        Update.Before);
  ReportControllerViews({u"  PD controller 0 after: ", u"  PD controller 1 after: "}, Update.After);
  if (Firmware.Size != AcceptedImageSize) {
    Report(u"  rejected: the driver takes only %,lu-byte images\n", AcceptedImageSize);
    return Update.Status == EFI_ABORTED && NothingSwitched(Update);
  }
  const ControllerView &Before = Update.Before.Target[Target];
  const ControllerView &After = Update.After.Target[Target];
  const bool RunsTheFile =
      !EfiIsError(After.Status) && After.Running.Region != PD_FLASH_NO_REGION &&
      After.Running.ImageSize == Firmware.Size &&
      After.Running.ImageCrc32 ==
          PdFlashCrc32Update(PD_FLASH_CRC32_START, Firmware.Data, Firmware.Size) &&
      After.Running.Sequence == Before.Running.Sequence + 1;
  Report(RunsTheFile ? u"  controller %lu runs the firmware file's image, region %u\n"
                     : u"  controller %lu does NOT run the firmware file's image (region %u)\n",
         Target, After.Running.Region);
  bool OthersKept = true;
  for (UINTN Other = 0; Other < PlatformTargets; Other++) {
    if (Other == Target) {
      continue;
    }
    const bool OtherKept = Kept(Update, Other);
    Report(OtherKept ? u"  controller %lu runs what it ran before\n"
                     : u"  controller %lu does NOT run what it ran before\n",
           Other);
    OthersKept &= OtherKept;
  }
  return Update.Status == EFI_SUCCESS && RunsTheFile && OthersKept;
}

} // namespace

bool ReportDemo(const FrameworkRun &Run) {
  if (!Run.DriverReady) {
    return false;
  }
  bool AsExpected = ReportQueries(Run.Driver);
  if (Run.Settings.PlatformFlash) {
    AsExpected &= ReportPlatformRejectedUpdate(Run);
    // Each controller in turn: the second update finds the first controller on its new image.
    for (UINTN Target = 0; Target < PlatformTargets; Target++) {
      AsExpected &= ReportPlatformFirmwareUpdate(Run, Target);
    }
    return AsExpected;
  }
  AsExpected &= ReportRejectedUpdate(Run.Driver.Update);
  AsExpected &= ReportFirmwareUpdate(Run);
  return AsExpected;
}
