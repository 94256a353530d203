// The PD firmware as a Firmware Management Protocol device: one image per PD controller, each with
// the image type GUID that capsules name (UpdateImageTypeId) and that the firmware's ESRT lists as
// the resource's class (FwClass), and its index. The first controller's image is the device's only
// one on a platform with one controller.
#pragma once

#include "uefi/base_types.h"

// F167CCFE-C7BB-434D-A593-8B1B81E24F08
EFI_GUID_CONSTANT PD_FIRMWARE_IMAGE_TYPE_GUID = {
    0xF167CCFE, 0xC7BB, 0x434D, {0xA5, 0x93, 0x8B, 0x1B, 0x81, 0xE2, 0x4F, 0x08}};

#define PD_FIRMWARE_IMAGE_INDEX 1U

// The second controller's image, on a platform with two.
// 326D6859-FF84-4E95-8782-49D74287DDA6
EFI_GUID_CONSTANT PD_FIRMWARE_IMAGE2_TYPE_GUID = {
    0x326D6859, 0xFF84, 0x4E95, {0x87, 0x82, 0x49, 0xD7, 0x42, 0x87, 0xDD, 0xA6}};

#define PD_FIRMWARE_IMAGE2_INDEX 2U
