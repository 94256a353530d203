#include "tools/demo_framework/framework_run.h"

#include "firmware_console/console.h"
#include "pd/flash_protocol.h"
#include "pd_controller_flash/flash_crc32.h"
#include "tools/demo_framework/capsule_delivery.h"
#include "tools/demo_framework/demo_report.h"
#include "tools/demo_framework/driver_checks.h"
#include "tools/demo_framework/recording_flash.h"
#include "tools/demo_framework/secure_boot_report.h"

namespace {

// Without a settings file (the files copied to a platform's own boot medium by hand) the run is a
// demo.
bool ReadSettings(const BootVolume &Volume, RunSettings *Settings) {
  LoadedFile File{};
  const EFI_STATUS Status = ReadWholeFile(Volume, RUN_SETTINGS_PATH, &File);
  if (EfiIsError(Status)) {
    ParseRunSettings("", 0, Settings);
    Report(u"Settings        %s: %r, running as a demo\n", RUN_SETTINGS_PATH, Status);
    return true;
  }
  const bool Accepted = ParseRunSettings((const CHAR8 *)File.Data, File.Size, Settings);
  Volume.BootServices->FreePool(File.Data);
  if (!Accepted) {
    Report(u"Settings        %s: not understood\n", RUN_SETTINGS_PATH);
  }
  return Accepted;
}

// Reads a copy of the driver that the firmware must refuse and hands it to the firmware.
void TryRefusedCopy(const BootVolume &Volume, EFI_HANDLE ImageHandle, const CHAR16 *Path,
                    RefusedImageLoad *Load) {
  *Load = RefusedImageLoad{};
  LoadedFile File{};
  Load->ReadStatus = ReadWholeFile(Volume, Path, &File);
  if (!EfiIsError(Load->ReadStatus)) {
    TryRefusedImage(Volume.BootServices, ImageHandle, File, Load);
    Volume.BootServices->FreePool(File.Data);
  }
}

// Whether the firmware enforces Secure Boot and, if it does, what it does with the images that
// it must refuse. They go before the driver: no driver has installed an interface yet.
void TryRefusals(const BootVolume &Volume, EFI_HANDLE ImageHandle, FrameworkRun &Run) {
  Run.SecureBoot = ReadSecureBootState(Run.RuntimeServices);
  if (!Run.SecureBoot.Enforced) {
    return;
  }
  if (Run.Settings.RefusedImages) {
    TryRefusedCopy(Volume, ImageHandle, UNSIGNED_DRIVER_COPY_PATH, &Run.UnsignedCopy);
    TryRefusedCopy(Volume, ImageHandle, TAMPERED_DRIVER_COPY_PATH, &Run.TamperedCopy);
  }
  if (Run.Settings.DriverRevoked) {
    TryRefusedCopy(Volume, ImageHandle, DRIVER_IMAGE_PATH, &Run.RevokedDriver);
  }
}

// What each step of loading the driver gave, as far as it went.
void ReportDriverLoading(const LoadedDriver &Driver, UINTN FileSize) {
  Report(u"Driver          %s, %,lu bytes\n", DRIVER_IMAGE_PATH, FileSize);
  Report(u"  LoadImage     %r", Driver.LoadStatus);
  if (EfiIsError(Driver.LoadStatus)) {
    Report(u"\n");
    return;
  }
  Report(u", image at 0x%08lX, %,lu bytes, code memory type %u\n", Driver.ImageBase,
         Driver.ImageSize, Driver.ImageCodeType);
  Report(u"  StartImage    %r (what DriverEntry returned)\n", Driver.StartStatus);
  if (EfiIsError(Driver.StartStatus)) {
    return;
  }
  Report(u"  Located       PD_UPDATE_PROTOCOL  %g: %r\n", &PD_UPDATE_PROTOCOL_GUID,
         Driver.UpdateLocateStatus);
  Report(u"  Located       PD_VERSION_PROTOCOL %g: %r\n", &PD_VERSION_PROTOCOL_GUID,
         Driver.VersionLocateStatus);
}

// The firmware-management driver goes first, as a platform may load it: it finds no PD driver
// yet and waits for its interfaces.
bool LoadFirmwareManagementDriver(const BootVolume &Volume, EFI_HANDLE ImageHandle,
                                  FrameworkRun &Run) {
  LoadedFile File{};
  const EFI_STATUS Status = ReadWholeFile(Volume, FIRMWARE_MANAGEMENT_DRIVER_PATH, &File);
  if (EfiIsError(Status)) {
    Report(u"FMP driver      %s: %r\n", FIRMWARE_MANAGEMENT_DRIVER_PATH, Status);
    return false;
  }
  const bool Started =
      LoadAndStartImage(ImageHandle, Run.BootServices, File, &Run.FirmwareManagement);
  Report(u"FMP driver      %s, %,lu bytes: LoadImage %r", FIRMWARE_MANAGEMENT_DRIVER_PATH,
         File.Size, Run.FirmwareManagement.LoadStatus);
  if (!EfiIsError(Run.FirmwareManagement.LoadStatus)) {
    Report(u", StartImage %r", Run.FirmwareManagement.StartStatus);
  }
  Report(u"\n");
  Run.BootServices->FreePool(File.Data);
  return Started;
}

// Loads and starts one of the platform's drivers from the volume, as a platform loads it, and
// reports how it went under Label.
bool StartPlatformDriver(const BootVolume &Volume, EFI_HANDLE ImageHandle, FrameworkRun &Run,
                         const CHAR16 *Path, const CHAR16 *Label, const LoadedFile &File) {
  LoadedDriver Driver{};
  const bool Started = LoadAndStartImage(ImageHandle, Run.BootServices, File, &Driver);
  Volume.BootServices->FreePool(File.Data);
  Report(u"%s %s: LoadImage %r", Label, Path, Driver.LoadStatus);
  if (!EfiIsError(Driver.LoadStatus)) {
    Report(u", StartImage %r", Driver.StartStatus);
  }
  Report(u"\n");
  return Started;
}

// The framework's own flash in memory, or the platform's flash service over the PD controllers,
// loaded as a platform loads it after the I2C bus of the controllers (test equipment); before
// both, in a test run that has it on the volume, the fault injection, which must see the flash
// service arrive.
bool PublishFlashService(const BootVolume &Volume, EFI_HANDLE ImageHandle, FrameworkRun &Run) {
  if (!Run.Settings.PlatformFlash) {
    const EFI_STATUS Status = PublishRecordingFlash(Run.BootServices);
    Report(u"Flash service   PD_FLASH_PROTOCOL   %g published (simulated): %r\n",
           &PD_FLASH_PROTOCOL_GUID, Status);
    return !EfiIsError(Status);
  }
  LoadedFile File{};
  EFI_STATUS Status = ReadWholeFile(Volume, FAULT_INJECTION_DRIVER_PATH, &File);
  if (!EfiIsError(Status)) {
    if (!StartPlatformDriver(Volume, ImageHandle, Run, FAULT_INJECTION_DRIVER_PATH,
                             u"Fault injection test equipment", File)) {
      return false;
    }
  } else if (Status != EFI_NOT_FOUND) {
    Report(u"Fault injection %s: %r\n", FAULT_INJECTION_DRIVER_PATH, Status);
    return false;
  }
  Status = ReadWholeFile(Volume, CONTROLLER_BUS_DRIVER_PATH, &File);
  if (EfiIsError(Status)) {
    Report(u"PD controller bus %s: %r\n", CONTROLLER_BUS_DRIVER_PATH, Status);
    return false;
  }
  if (!StartPlatformDriver(Volume, ImageHandle, Run, CONTROLLER_BUS_DRIVER_PATH,
                           u"PD controller bus test equipment", File)) {
    return false;
  }
  Status = ReadWholeFile(Volume, PLATFORM_FLASH_DRIVER_PATH, &File);
  if (EfiIsError(Status)) {
    Report(u"Flash service   %s: %r\n", PLATFORM_FLASH_DRIVER_PATH, Status);
    return false;
  }
  return StartPlatformDriver(Volume, ImageHandle, Run, PLATFORM_FLASH_DRIVER_PATH,
                             u"Flash service   PD_FLASH_PROTOCOL, the platform's service", File);
}

bool RunSteps(EFI_HANDLE ImageHandle, FrameworkRun &Run) {
  BootVolume Volume{};
  EFI_STATUS Status = OpenBootVolume(ImageHandle, Run.BootServices, &Volume);
  if (EfiIsError(Status)) {
    Report(u"Boot volume     %r\n", Status);
    return false;
  }
  if (!ReadSettings(Volume, &Run.Settings)) {
    return false;
  }
  if (!PublishFlashService(Volume, ImageHandle, Run)) {
    return false;
  }

  TryRefusals(Volume, ImageHandle, Run);
  if (Run.Settings.DriverRevoked) {
    // The driver must be refused: there is nothing of it to report or check.
    return Run.Settings.Mode == RunMode::Check ? CheckSecureBootOnly(Run)
                                               : ReportSecureBoot(Run, nullptr);
  }
  // Check mode counts these verdicts with its others.
  const bool SecureBootAsExpected =
      Run.Settings.Mode == RunMode::Check || ReportSecureBoot(Run, nullptr);

  const bool CapsuleRun = Run.Settings.CapsuleCount != 0;
  if (CapsuleRun && !LoadFirmwareManagementDriver(Volume, ImageHandle, Run)) {
    return false;
  }

  LoadedFile DriverFile{};
  Status = ReadWholeFile(Volume, DRIVER_IMAGE_PATH, &DriverFile);
  if (EfiIsError(Status)) {
    Report(u"Driver          %s: %r\n", DRIVER_IMAGE_PATH, Status);
    return false;
  }
  Run.DriverReady = LoadAndStartDriver(ImageHandle, Run.BootServices, DriverFile, &Run.Driver);
  ReportDriverLoading(Run.Driver, DriverFile.Size);
  if (CapsuleRun) {
    return Run.DriverReady && DeliverCapsules(Volume, Run) && SecureBootAsExpected;
  }

  Status = ReadWholeFile(Volume, FIRMWARE_FILE_PATH, &Run.Firmware);
  if (EfiIsError(Status)) {
    Report(u"Firmware file   %s: %r\n", FIRMWARE_FILE_PATH, Status);
    return false;
  }
  Report(u"Firmware file   %s, %,lu bytes, CRC-32 %08X", FIRMWARE_FILE_PATH, Run.Firmware.Size,
         PdFlashCrc32Update(PD_FLASH_CRC32_START, Run.Firmware.Data, Run.Firmware.Size));
  if (Run.Settings.FirmwareCrcKnown) {
    Report(u" (on the host: %08X)", Run.Settings.FirmwareCrc32);
  }
  Report(u"\n");

  if (Run.Settings.Mode == RunMode::Check) {
    return CheckDriver(Run);
  }
  return ReportDemo(Run) && SecureBootAsExpected;
}

} // namespace

FrameworkOutcome RunFramework(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  FrameworkRun Run{};
  Run.SystemTable = SystemTable;
  Run.BootServices = SystemTable->BootServices;
  Run.RuntimeServices = SystemTable->RuntimeServices;
  const bool Passed = RunSteps(ImageHandle, Run);
  return {Passed, Run.Settings.QemuExit != 0};
}
