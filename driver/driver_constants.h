// The driver's constants: every size, name, value and text it reports. There is no configuration.
#pragma once

#include "uefi/base_types.h"

// The one image size that an update accepts, and the size handed to the flash service.
inline constexpr UINTN PD_IMAGE_SIZE = 0x20000;

// The device-information record describes the image as PD_BLOCK_COUNT blocks of PD_BLOCK_SIZE.
inline constexpr UINT32 PD_BLOCK_SIZE = 4096;
inline constexpr UINT32 PD_BLOCK_COUNT = 32;
static_assert((UINTN)PD_BLOCK_SIZE * PD_BLOCK_COUNT == PD_IMAGE_SIZE);

// The two numbers and the value behind the version text of the version record.
inline constexpr UINT16 PD_VERSION_FIRST_NUMBER = 1;
inline constexpr UINT16 PD_VERSION_SECOND_NUMBER = 1;
inline constexpr UINT32 PD_VERSION_VALUE = 0;

// The firmware name: copied into the device-information record, pointed to by the version record.
// One object for the whole image, so that its address is the same wherever it is taken.
inline constexpr CHAR16 PD_FIRMWARE_NAME[] = u"FileName";

// Formats of the three texts the driver writes; %S takes the firmware name, %x the version value.
inline constexpr CHAR16 PD_DESCRIPTION_FORMAT[] = u"FW Name : %S";
inline constexpr CHAR16 PD_SKIP_MESSAGE_FORMAT[] =
    u"TI PD : %S, skip update due to FW version is the same";
inline constexpr CHAR16 PD_VERSION_FORMAT[] = u"%x";
