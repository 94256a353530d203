// PD_FLASH_PROTOCOL over the platform's PD controllers, each a client of its I2C host interface:
// ReadRunningImage tells what controller Target runs (controller_report.h), SetNextImageVersion
// names the version of its next image, and WriteImage updates it one region at a time with a
// trial of the new image (controller_update.h). Target is the controller's DeviceIndex; a Target
// the platform lacks is refused. It needs nothing but the controllers' EFI_I2C_IO_PROTOCOL and the
// boot services' Stall.
#pragma once

#include "pd/flash_protocol.h"
#include "pd_flash_service/controller_search.h"

// The service's instance, over Devices from now on (their protocols must outlive it).
PD_FLASH_PROTOCOL *PdControllersFlashServiceOver(const PdControllerDevices &Devices,
                                                 EFI_STALL Stall);

// At the service's start, for every controller: a trial that a power loss cut short is taken back
// (controller_take_back.h), and a console line says what the controller runs.
void PdCheckControllersAtStart();
