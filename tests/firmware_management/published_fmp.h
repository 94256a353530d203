// What a test reads back through the Firmware Management Protocol that a driver published on the
// simulated platform: the one instance, its descriptor, the text of an AbortReason.
#pragma once

#include "fmp_platform.h"

#include "uefi/firmware_management_protocol.h"

#include <string>

// The text of a NUL-terminated UCS-2 string of ASCII characters; "<NULL>" for none.
std::string Narrow(const CHAR16 *Text);

// The one published interface; fails the test when there is none or more than one.
EFI_FIRMWARE_MANAGEMENT_PROTOCOL *PublishedFmp(const FmpPlatform &Platform);

// GetImageInfo's descriptor, which must succeed.
EFI_FIRMWARE_IMAGE_DESCRIPTOR ReadDescriptor(const FmpPlatform &Platform);

// The AbortReason's text. Its memory must be boot-services pool of the text's size; it is freed,
// as the caller of SetImage must.
std::string TakeAbortReason(FmpPlatform &Platform, CHAR16 *AbortReason);
