// One run of the demo framework: what it read from the boot volume and the driver it started.
#pragma once

#include "tools/demo_framework/boot_volume.h"
#include "tools/demo_framework/driver_loader.h"
#include "tools/demo_framework/run_settings.h"

// Where the runner puts the framework's files on the boot volume.
#define DRIVER_IMAGE_PATH u"\\pd\\TiPdUpdateDriver.efi"
#define FIRMWARE_FILE_PATH u"\\pd\\firmware.bin"
#define RUN_SETTINGS_PATH u"\\pd\\run.txt"

struct FrameworkRun {
  EFI_BOOT_SERVICES *BootServices;
  RunSettings Settings;
  LoadedDriver Driver;
  bool DriverReady; // loaded, started, and both interfaces located
  LoadedFile Firmware;
};

struct FrameworkOutcome {
  bool Passed;   // everything went as the driver must behave
  bool QemuExit; // the settings asked to end the machine with QEMU's exit status
};

// Reads the files, publishes the flash service, loads and starts the driver, then reports or
// checks.
FrameworkOutcome RunFramework(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
