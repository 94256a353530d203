// Where PdSimulatedFlash.efi keeps the simulated PD controller's flash: a file on the volume that
// the driver was loaded from, so that what the flash received outlives a reset, as a real flash
// does, and the host can compare it with the image it sent.
#pragma once

#include "uefi/base_types.h"

#define SIMULATED_FLASH_FILE_PATH u"\\pd\\flash.bin"
