// What a test reads back through the Firmware Management Protocol that a driver published on the
// simulated platform: the one instance, its descriptors, the text of an AbortReason.
#pragma once

#include "fmp_platform.h"

#include "uefi/firmware_management_protocol.h"

#include <string>
#include <vector>

// The text of a NUL-terminated UCS-2 string of ASCII characters; "<NULL>" for none.
std::string Narrow(const CHAR16 *Text);

// The one published interface; fails the test when there is none or more than one.
EFI_FIRMWARE_MANAGEMENT_PROTOCOL *PublishedFmp(const FmpPlatform &Platform);

// GetImageInfo's descriptors, in order, sized by its size query as firmware does; the call must
// succeed and its count and size fit what it returned.
std::vector<EFI_FIRMWARE_IMAGE_DESCRIPTOR> ReadDescriptors(const FmpPlatform &Platform);

// The descriptor of the image at ImageIndex among them, which must be there (else all 0xCC bytes).
EFI_FIRMWARE_IMAGE_DESCRIPTOR ReadDescriptor(const FmpPlatform &Platform, UINT8 ImageIndex = 1);

// The AbortReason's text. Its memory must be boot-services pool of the text's size; it is freed,
// as the caller of SetImage must.
std::string TakeAbortReason(FmpPlatform &Platform, CHAR16 *AbortReason);
