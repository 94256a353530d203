#include "tools/demo_framework/demo_report.h"

#include "firmware_console/console.h"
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

} // namespace

bool ReportDemo(const FrameworkRun &Run) {
  if (!Run.DriverReady) {
    return false;
  }
  bool AsExpected = ReportQueries(Run.Driver);
  AsExpected &= ReportRejectedUpdate(Run.Driver.Update);
  AsExpected &= ReportFirmwareUpdate(Run);
  return AsExpected;
}
