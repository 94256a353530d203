// PD_FLASH_PROTOCOL over the PD controller's flash: ReadRunningImage answers with the controller's
// boot rule, SetNextImageVersion names the version of the next image, and WriteImage programs the
// region that does not run and switches the headers last
// (pd_controller_flash/region_programming.h), so that a power cut at any moment leaves the
// controller a whole image.
#pragma once

#include "pd/flash_protocol.h"
#include "pd_flash_service/flash_block_device.h"

// The service's instance, over Disk from now on (Disk must outlive it).
PD_FLASH_PROTOCOL *PdFlashServiceOver(PdFlashBlockDevice &Disk);
