// Capsule runs: the PD firmware updated the standard way. The framework hands each capsule that
// the run settings list to the firmware's own UpdateCapsule, which gives each payload item to the
// firmware-management driver's image that the item names (image 1: PD controller 0, image 2:
// controller 1), which verifies it and updates through the PD driver. Each capsule is either
// applied (every item's controller runs exactly the item's image), refused (nothing written, the
// reason in the driver's last-attempt status), or, for a capsule of several items, partly applied
// (the firmware stopped at an item, the ones before it stay written); the ESRT entries of both
// images and the driver's descriptors are shown before and after.
#pragma once

#include "tools/demo_framework/framework_run.h"

// Where the runner puts the capsules and the firmware-management driver.
#define CAPSULE_FOLDER_PATH u"\\pd\\capsules\\"
#define FIRMWARE_MANAGEMENT_DRIVER_PATH u"\\pd\\TiPdFirmwareManagement.efi"

// Delivers every capsule of the settings. In check mode each outcome is compared with the
// expected one; in a demo any clear answer passes. Returns whether the run went as it must.
bool DeliverCapsules(const BootVolume &Volume, FrameworkRun &Run);
