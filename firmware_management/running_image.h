// What the PD controller runs, as the platform's flash service reports it (PD_FLASH_PROTOCOL's
// members before WriteImage), like a host reading a PD controller's version and boot-flags
// registers. A service of revision 0 reports nothing.
#pragma once

#include "pd/flash_protocol.h"

// The flash service when it reports what the controller runs; NULL when there is none or it
// reports nothing. Looked up at each call: the service belongs to another driver.
PD_FLASH_PROTOCOL *ReportingFlashService();

// What the controller runs; false when the service reports nothing or cannot read the flash.
bool ReadRunningImage(PD_FLASH_RUNNING_IMAGE *Running);

// The version of the image that the controller runs, when the service reports one: false too on a
// blank flash and for an image written without a version.
bool ReadRunningVersion(UINT32 *Version);
