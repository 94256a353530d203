// The descriptor of the PD firmware's one image, as GetImageInfo returns it.
#pragma once

#include "uefi/firmware_management_protocol.h"

// Fills every member of Descriptor, its reserved bytes with zeros, and formats the version name
// it points to.
void FillImageDescriptor(EFI_FIRMWARE_IMAGE_DESCRIPTOR *Descriptor);
