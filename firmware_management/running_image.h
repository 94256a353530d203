// What each PD controller runs, as the platform's flash service reports it (PD_FLASH_PROTOCOL's
// members before WriteImage), like a host reading a PD controller's version and boot-flags
// registers. A service of revision 0 reports nothing.
#pragma once

#include "pd/flash_protocol.h"

// The flash service when it reports what the controllers run; NULL when there is none or it
// reports nothing. Looked up at each call: the service belongs to another driver.
PD_FLASH_PROTOCOL *ReportingFlashService();

// The controllers that the flash service reports: 2 when it answers for Target 1 with anything
// but EFI_INVALID_PARAMETER (a controller that cannot be read is there all the same), else 1,
// also when it reports nothing.
UINTN CountControllers();

// What controller Target runs; false when the service reports nothing or cannot read the flash.
bool ReadRunningImage(UINTN Target, PD_FLASH_RUNNING_IMAGE *Running);

// The version of the image that controller Target runs, when the service reports one: false too
// on a blank flash and for an image written without a version.
bool ReadRunningVersion(UINTN Target, UINT32 *Version);
