// The PD firmware as a Firmware Management Protocol device: the image type GUID of its one image,
// which capsules name (UpdateImageTypeId) and which the firmware's ESRT lists as the resource's
// class (FwClass), and that image's index.
#pragma once

#include "uefi/base_types.h"

// F167CCFE-C7BB-434D-A593-8B1B81E24F08
EFI_GUID_CONSTANT PD_FIRMWARE_IMAGE_TYPE_GUID = {
    0xF167CCFE, 0xC7BB, 0x434D, {0xA5, 0x93, 0x8B, 0x1B, 0x81, 0xE2, 0x4F, 0x08}};

#define PD_FIRMWARE_IMAGE_INDEX 1U
