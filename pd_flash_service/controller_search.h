// The platform's PD controllers: the I2C devices that its I2C stack publishes with DeviceGuid
// PD_CONTROLLER_I2C_DEVICE_GUID (pd/controller_i2c_device.h), each at the Target of its
// DeviceIndex.
#pragma once

#include "pd/controller_i2c_device.h"
#include "uefi/boot_services.h"
#include "uefi/i2c_io.h"

struct PdControllerDevices {
  const EFI_I2C_IO_PROTOCOL *Io[PD_CONTROLLER_COUNT]; // by Target; nullptr: no such controller
  UINTN I2cDevices;                                   // I2C devices of any kind
  UINTN Unplaceable; // controllers whose DeviceIndex is out of range or taken already
};

// Looks at every I2C device. EFI_NOT_FOUND when the platform has no controller at all.
EFI_STATUS PdFindControllers(EFI_BOOT_SERVICES *BootServices, PdControllerDevices *Found);
