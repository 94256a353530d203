// How the platform describes its PD controllers to the flash service: each controller is a device
// of the platform's I2C stack, published as EFI_I2C_IO_PROTOCOL with this DeviceGuid, and with
// DeviceIndex the controller's number, the Target by which PD_FLASH_PROTOCOL's WriteImage and
// its other members address it (0 for the first controller, 1 for the second). The device's
// address number 0 is the controller's I2C address. The flash service needs nothing else.
#pragma once

#include "uefi/base_types.h"

// 7DEB25B3-C096-4A3F-A3BA-F0E97D22C6FA
EFI_GUID_CONSTANT PD_CONTROLLER_I2C_DEVICE_GUID = {
    0x7DEB25B3, 0xC096, 0x4A3F, {0xA3, 0xBA, 0xF0, 0xE9, 0x7D, 0x22, 0xC6, 0xFA}};

// Controllers a platform may describe: the machine carries two, one per port pair.
#define PD_CONTROLLER_COUNT 2U
