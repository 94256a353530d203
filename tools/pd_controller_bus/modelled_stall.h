// The boot services' Stall on the modelled bus: a wait passes the controllers' modelled time at
// once instead of the processor's, so that an update's polling, erase and boot waits take no real
// time. The pointer goes back at ExitBootServices, and the boot services table's CRC-32 is kept
// true at each change.
#pragma once

#include "tools/pd_controller_model/controller_model.h"
#include "uefi/boot_services.h"

// Stall passes time on the Count models of Models from now on.
void ReplaceStall(EFI_BOOT_SERVICES *BootServices, PdControllerModel *Models, UINT32 Count);
// Puts the firmware's Stall back while the slot still holds the replacement; false when another
// driver replaced it since (it is then left alone).
bool RestoreStall();
