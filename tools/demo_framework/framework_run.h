// One run of the demo framework: what it read from the boot volume and the driver it started.
#pragma once

#include "tools/demo_framework/boot_volume.h"
#include "tools/demo_framework/driver_loader.h"
#include "tools/demo_framework/run_settings.h"
#include "tools/demo_framework/secure_boot_probe.h"

// Where the runner puts the framework's files on the boot volume.
#define DRIVER_IMAGE_PATH u"\\pd\\TiPdUpdateDriver.efi"
#define FIRMWARE_FILE_PATH u"\\pd\\firmware.bin"
#define RUN_SETTINGS_PATH u"\\pd\\run.txt"
// The platform's flash service (flash=platform) and, before it, the platform's I2C bus of the PD
// controllers (test equipment), and the fault injection that a test run loads before both when
// the file is there.
#define PLATFORM_FLASH_DRIVER_PATH u"\\pd\\PdFlashService.efi"
#define CONTROLLER_BUS_DRIVER_PATH u"\\pd\\PdControllerBus.efi"
#define FAULT_INJECTION_DRIVER_PATH u"\\pd\\PdFaultInjection.efi"
// Copies of the driver that firmware enforcing Secure Boot must refuse (refused-images=yes).
#define UNSIGNED_DRIVER_COPY_PATH u"\\pd\\refused\\unsigned.efi"
#define TAMPERED_DRIVER_COPY_PATH u"\\pd\\refused\\tampered.efi"

struct FrameworkRun {
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_BOOT_SERVICES *BootServices;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  RunSettings Settings;
  SecureBootState SecureBoot;
  RefusedImageLoad UnsignedCopy; // tried before the driver, when the firmware enforces
  RefusedImageLoad TamperedCopy;
  RefusedImageLoad RevokedDriver; // the driver itself, when its digest is in dbx
  LoadedDriver Driver;
  bool DriverReady; // loaded, started, and both interfaces located
  // Capsule runs: the firmware-management driver, loaded before the PD driver, whose interfaces
  // it then waits for.
  LoadedDriver FirmwareManagement;
  LoadedFile Firmware;
};

struct FrameworkOutcome {
  bool Passed;   // everything went as the driver must behave
  bool QemuExit; // the settings asked to end the machine with QEMU's exit status
};

// Reads the files, publishes the flash service, finds out whether the firmware enforces Secure
// Boot (and tries the copies it must refuse), loads and starts the driver (and, for a capsule
// run, the firmware-management driver before it), then reports or checks.
FrameworkOutcome RunFramework(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
