// What a controller runs, as its host interface tells it: MODE, VERSION and the boot flags, the
// running region's header record (FLrd) and FLvy of both headers, in PD_FLASH_PROTOCOL's terms. A
// controller that is not in "APP " mode runs no application image (Region PD_FLASH_NO_REGION).
#pragma once

#include "pd/flash_protocol.h"
#include "pd_flash_service/host_interface_client.h"

struct PdControllerReport {
  UINT32 Mode;
  UINT32 VersionRegister; // VERSION as the application reports it; 0 outside "APP "
  PD_FLASH_RUNNING_IMAGE Running;
};

// EFI_DEVICE_ERROR when the controller cannot be read, or answers two ways (the application runs,
// but the flags name no region, or the running region's header is not intact).
EFI_STATUS PdReadControllerReport(PdHostInterface &Host, PdControllerReport *Report);
