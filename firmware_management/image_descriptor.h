// The descriptor of each controller's image, as GetImageInfo returns them.
#pragma once

#include "uefi/firmware_management_protocol.h"

// Fills every member of the descriptor of controller Target's image (index Target + 1), its
// reserved bytes with zeros, and formats the version name it points to.
void FillImageDescriptor(UINTN Target, EFI_FIRMWARE_IMAGE_DESCRIPTOR *Descriptor);
