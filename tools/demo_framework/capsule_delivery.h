// Capsule runs: the PD firmware updated the standard way. The framework hands each capsule that
// the run settings list to the firmware's own UpdateCapsule, which gives its payload to the
// firmware-management driver, which verifies it and updates through the PD driver. Each capsule
// is either applied (the simulated flash received exactly the capsule's image) or refused
// (nothing written, the reason in the driver's last-attempt status); the ESRT entry is shown
// before and after.
#pragma once

#include "tools/demo_framework/framework_run.h"

// Where the runner puts the capsules and the firmware-management driver.
#define CAPSULE_FOLDER_PATH u"\\pd\\capsules\\"
#define FIRMWARE_MANAGEMENT_DRIVER_PATH u"\\pd\\TiPdFirmwareManagement.efi"

// Delivers every capsule of the settings. In check mode each outcome is compared with the
// expected one; in a demo any clear answer passes. Returns whether the run went as it must.
bool DeliverCapsules(const BootVolume &Volume, FrameworkRun &Run);
